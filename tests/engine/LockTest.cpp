#include "tests/engine/EngineTestSupport.h"
