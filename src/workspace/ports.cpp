#include "workspace/ports.hpp"
