#include "json_file.hpp"
