#pragma once
// The numbered shutdown records a writer process applies and a reader
// recognises: every field is a function of the number, and the number can
// be told from the start time alone.
#include "shared/ShutdownInfo.h"

inline kesta::ShutdownInfo shutdownRecord(int i) {
  kesta::ShutdownInfo r;
  r.ShutdownActive = true;
  r.DisableHour = i % 24;
  r.DisableMin = (i / 24) % 60;
  r.EnableHour = (i * 5 + 3) % 24;
  r.EnableMin = (i * 7) % 60;
  r.DisableDay = i % 8;
  r.Shutdown = i % 3 == 0;
  r.ShutDownTime = r.Shutdown ? 40000.0 + i : 0.0;
  return r;
}

inline int shutdownRecordNumber(const kesta::ShutdownInfo& r) { return r.DisableHour + 24 * r.DisableMin; }
