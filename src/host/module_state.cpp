/*
 * Defines the zero-initialized record that carries state from one export call to the next.
 */
#include "host/module_state.h"

ModuleState moduleState{};
