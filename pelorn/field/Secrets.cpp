/*
 * Holds the program-wide secrets: the package password starts at its default, and Load replaces it
 * with the value read from the machine settings.
 */
#include "pelorn/field/Secrets.h"

#include "shared/FwPackage.h"

namespace pelorn::global {

TSecrets Secrets;

TSecrets::TSecrets() : PackagePassword(DefaultPackagePassword()) {}

void TSecrets::Load(const platform::SettingsKey& machine) { PackagePassword = ReadPackagePassword(machine); }

} // namespace pelorn::global
