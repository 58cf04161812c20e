#pragma once
// Reading and writing the keys of definition and level nodes. Each reader leaves the target unchanged when
// the key is absent and answers whether it was there.
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Math/Matrix3.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Math/Vector3.h"

#include <cstdint>

namespace Trellan {

const Qov::ConfigNode* FindKey(const Qov::ConfigNode& node, const char* key);
Qov::ConfigNode* AddKey(Qov::ConfigNode& node, const char* key);
bool ReadInt(const Qov::ConfigNode& node, const char* key, int32_t& out);
bool ReadFloat(const Qov::ConfigNode& node, const char* key, float& out);
bool ReadBool(const Qov::ConfigNode& node, const char* key, bool& out);
bool ReadString(const Qov::ConfigNode& node, const char* key, Qov::PooledString& out);
bool ReadVector(const Qov::ConfigNode& node, const char* key, Qov::Vector3& out);
// Nine floats, column by column as the matrix stores them.
bool ReadOrientation(const Qov::ConfigNode& node, const char* key, Qov::Matrix3& out);
// Up to `n` numbers of an integer or float array (or a single number); answers how many were read. A float
// ReadInts takes is converted as a single number is, and one no int32 holds is noted for the reader's watch.
int ReadFloats(const Qov::ConfigNode& value, float* out, int n);
int ReadInts(const Qov::ConfigNode& value, int32_t* out, int n);
bool IsIdentity(const Qov::Matrix3& m);
// True when the value is a number or an array of numbers and every one of them is finite.
bool IsFiniteNumbers(const Qov::ConfigNode& value);
// A track key's time, written as its name ("0.25 = …"); 0 when the name is not a number.
float KeyTimeOrZero(const Qov::ConfigNode& key);

} // namespace Trellan
