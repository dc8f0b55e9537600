// Records of one value, as every document writer writes them many times.
#pragma once

#include "stream/KFbx.h"

namespace rigloft {

inline void IntRecord(KFbx& s, const char* name, int value) {
  s.BeginRecord(name);
  s.WriteInt(value);
  s.EndRecord();
}

inline void DoubleRecord(KFbx& s, const char* name, double value) {
  s.BeginRecord(name);
  s.WriteDouble(value);
  s.EndRecord();
}

}  // namespace rigloft
