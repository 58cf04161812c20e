#pragma once
// ApiListVertexProgram: a vertex program without a device that accepts exactly the API names it is given and every
// generation from 1.0 to 2.0. Tools and checks use it to see what the pre-processor makes of a text for a back end.
#include "Qov/RenderSystem/Programs/VertexProgram.h"

#include <string>
#include <vector>

namespace Qov
{
    class ApiListVertexProgram : public VertexProgram
    {
    public:
        explicit ApiListVertexProgram(std::vector<std::string> apiNames)
            : VertexProgram(nullptr, nullptr), m_apiNames(std::move(apiNames))
        {
        }

        bool IsSupported(float generation) override { return generation >= 1.0f && generation <= 2.0f; }
        bool AcceptsApi(const PooledString& apiName) override
        {
            for (const std::string& name : m_apiNames)
                if (name == apiName.Text())
                    return true;
            return false;
        }

    protected:
        ~ApiListVertexProgram() override = default;

    private:
        std::vector<std::string> m_apiNames;
    };
}
