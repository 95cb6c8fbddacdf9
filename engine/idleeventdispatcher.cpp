#include "engine/idleeventdispatcher.h"
