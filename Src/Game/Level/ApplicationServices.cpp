/*
 * Defines the one service default kept out of line, so the header needs no registry include.
 */
#include "Game/Level/ApplicationServices.h"

#include "Game/Objects/ObjectPrototypeRegistry.h"

namespace Trellan {

Qov::ParticleFXSystem* ApplicationServices::CreateEffect(const char* name)
{
    return GetObjectPrototypeRegistry().CreateEffect(name);
}

} // namespace Trellan
