#pragma once

#include "platform/RwLock.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct sqlite3;

namespace tolvane {

// Stored form of a PIN: "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>" with a fresh random salt.
// Empty when no random salt could be had.
QString HashPin(const QString& pin);
// True for the five decimal digits an earlier version stored in the clear.
bool IsLegacyPin(const QString& stored);
// Compares in constant time; a legacy value is compared with the digits themselves.
bool PinMatches(const QString& stored, const QString& typed);

class TUser {
public:
    TUser(const QString& userName, const QString& pin, bool enabled, uint32_t permission, int32_t id);

    QString userName;
    QString pin;  // stored form, never the digits (after the database was opened)
    uint32_t permission;  // bit n enables main-menu button n
    bool enabled;
    int32_t position = 0;
    int32_t id;
};

// The users and the one logged in. Main thread only; the lock guards the list for the users tab.
class TUsers {
public:
    TUsers() = default;
    ~TUsers();
    TUsers(const TUsers&) = delete;
    TUsers& operator=(const TUsers&) = delete;

    // Also rewrites every PIN still stored in the clear in its hashed form, in one transaction.
    QString LoadFromDatabase(sqlite3* db);

    int Count() const;
    TUser* Get(int index) const;
    TUser* FindByName(const QString& name) const;
    // The first user in name order whose PIN matches; used for login and for refusing a PIN already taken.
    TUser* FindByPassword(const QString& pin) const;
    TUser* FindById(int32_t id) const;

    // A PIN still in the clear is hashed before it is written.
    QString Insert(std::unique_ptr<TUser>& user, sqlite3* db);
    QString Update(TUser* entry, const TUser& copy, sqlite3* db);
    QString Delete(TUser* entry, sqlite3* db);

    // Returns the user the PIN matches (null for none); only an enabled one becomes current, so a disabled
    // user's permissions never apply. The caller refuses a returned user that is not enabled.
    TUser* Login(const QString& pin);
    void Logout();
    TUser* Current() const;
    bool HasPermission(int button) const;

    mutable platform::RwLock lock;

private:
    std::vector<std::unique_ptr<TUser>> m_users;  // guarded by lock
    int32_t m_nextPosition = 0;
    TUser* m_current = nullptr;
};

bool CompareUsers(const TUser* a, const TUser* b);

} // namespace tolvane
