#include "launcher.hpp"
