#include "interrupt.hpp"
