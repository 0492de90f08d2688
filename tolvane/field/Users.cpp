#include "tolvane/field/Users.h"

TUsers::~TUsers() = default;
