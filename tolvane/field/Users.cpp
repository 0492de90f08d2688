/*
 * Hashes user PINs with PBKDF2-HMAC-SHA256 and keeps the user list in step with the SQLite user
 * table. LoadFromDatabase fills the list first, hashing any plain five-digit PIN on the way. After
 * that, Insert, Update and Delete write to the database first and change the in-memory list, under
 * the write lock, only when the write succeeded. Login and Logout set the current user, whose
 * permission bits HasPermission reads.
 */
#include "tolvane/field/Users.h"

#include "tolvane/field/Gateway.h"
#include "tolvane/field/OwnedList.h"
#include "tolvane/field/SqlStatement.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <QByteArray>
#include <QStringList>

#include <algorithm>

namespace tolvane {

namespace {

const QString kPinScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kPinIterations = 100000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// Bounds a stored iteration count, which comes from a file.
constexpr int kMaxPinIterations = 10000000;

QByteArray Pbkdf2(const QString& pin, const QByteArray& salt, int iterations)
{
    const QByteArray secret = pin.toUtf8();
    QByteArray hash(kHashBytes, '\0');
    // Any OpenSSL failure yields an empty array; because its size differs from 32, SameBytes then
    // never reports a match.
    if (PKCS5_PBKDF2_HMAC(secret.constData(), static_cast<int>(secret.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), kHashBytes, reinterpret_cast<unsigned char*>(hash.data())) != 1)
        return QByteArray();
    return hash;
}

bool SameBytes(const QByteArray& a, const QByteArray& b)
{
    // The size check must come first, since CRYPTO_memcmp compares a fixed length from both
    // buffers; equal-sized contents take the same time whether or not they differ.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

QString StoredForm(const QString& pin)
{
    // A value that is not five digits passes through unchanged as an already stored form; empty
    // means the random salt failed.
    return IsLegacyPin(pin) ? HashPin(pin) : pin;
}

void SortByName(std::vector<std::unique_ptr<TUser>>& list)
{
    // CompareUsers breaks name ties by id, so the order does not depend on the list's prior order.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return CompareUsers(a.get(), b.get()); });
}

} // namespace

QString HashPin(const QString& pin)
{
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        return QString();
    const QByteArray hash = Pbkdf2(pin, salt, kPinIterations);
    if (hash.isEmpty())
        return QString();
    // For example "pbkdf2-sha256$100000$" followed by 24 base64 characters of salt, "$", and 44 of
    // hash; PinMatches splits on the same '$'.
    return QStringList{kPinScheme, QString::number(kPinIterations), QString::fromLatin1(salt.toBase64()),
                       QString::fromLatin1(hash.toBase64())}
        .join(u'$');
}

bool IsLegacyPin(const QString& stored)
{
    return stored.size() == 5 &&
           std::all_of(stored.begin(), stored.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool PinMatches(const QString& stored, const QString& typed)
{
    if (IsLegacyPin(stored))
        return SameBytes(stored.toUtf8(), typed.toUtf8());
    const QStringList parts = stored.split(u'$');
    // Anything but exactly four parts under the known scheme never matches, so a malformed stored
    // value refuses every PIN.
    if (parts.size() != 4 || parts[0] != kPinScheme)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The bounds keep a corrupt or hostile count from making one comparison run for minutes, or
    // from reaching PBKDF2 as zero or negative.
    if (!ok || iterations < 1 || iterations > kMaxPinIterations)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray hash = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || hash.size() != kHashBytes)
        return false;
    return SameBytes(Pbkdf2(typed, salt, iterations), hash);
}

TUser::TUser(const QString& userName, const QString& pin, bool enabled, uint32_t permission, int32_t id)
    : userName(userName), pin(pin), permission(permission), enabled(enabled), id(id)
{
}

bool CompareUsers(const TUser* a, const TUser* b)
{
    const int c = CompareNames(a->userName, b->userName);
    // Equal names, as CompareNames judges them, fall back to id order.
    return c != 0 ? c < 0 : a->id < b->id;
}

TUsers::~TUsers() = default;

QString TUsers::LoadFromDatabase(sqlite3* db)
{
    std::vector<std::unique_ptr<TUser>> users;
    TSqlStatement query(db, QStringLiteral("SELECT id, username, password, permission, enabled FROM user"));
    while (query.Next()) {
        // Column indexes follow the SELECT: 1 is username, 2 password, 4 enabled, 3 permission and
        // 0 id, reordered to the constructor's parameters.
        auto user = std::make_unique<TUser>(query.Text(1), query.Text(2), query.Int(4) != 0,
                                            static_cast<uint32_t>(query.Int(3)), static_cast<int32_t>(query.Int(0)));
        // position records the row's load order before sorting by name reorders the list.
        user->position = static_cast<int32_t>(users.size());
        users.push_back(std::move(user));
    }
    if (!query.Finalize())
        return query.Error();

    // PINs an earlier version stored in the clear are hashed now rather than whenever their user is next saved.
    std::vector<std::pair<TUser*, QString>> rehashed;
    for (const auto& user : users)
        if (IsLegacyPin(user->pin))
            rehashed.emplace_back(user.get(), HashPin(user->pin));
    if (!rehashed.empty()) {
        const QString error = SqlTransaction(db, [&] {
            TSqlStatement update(db, QStringLiteral("UPDATE user SET password = ?1 WHERE id = ?2;"));
            for (const auto& [user, stored] : rehashed) {
                // Aborting the whole transaction on one failed salt leaves the table and every
                // in-memory PIN as they were.
                if (stored.isEmpty())
                    return QStringLiteral("no random salt for a PIN");
                update.BindText(1, stored).BindInt(2, user->id);
                if (!update.Run())
                    return update.Error();
                update.Reset();
            }
            return QString();
        });
        if (!error.isEmpty())
            return error;
        // Memory is updated only after the transaction succeeded, so a failure leaves the plain
        // PINs both in the table and in the list.
        for (const auto& [user, stored] : rehashed)
            user->pin = stored;
    }

    SortByName(users);
    platform::WriteLockGuard guard(lock);
    // Inserted users then get positions after every loaded one.
    m_nextPosition = static_cast<int32_t>(users.size());
    m_users = std::move(users);
    // The previous current user belonged to the list that was just replaced.
    m_current = nullptr;
    return QString();
}

int TUsers::Count() const
{
    return static_cast<int>(m_users.size());
}

TUser* TUsers::Get(int index) const
{
    return index >= 0 && index < Count() ? m_users[static_cast<size_t>(index)].get() : nullptr;
}

TUser* TUsers::FindByName(const QString& name) const
{
    platform::ReadLockGuard guard(lock);
    return FindFirst(m_users, [&](const TUser& user) { return CompareNames(user.userName, name) == 0; });
}

TUser* TUsers::FindByPassword(const QString& pin) const
{
    platform::ReadLockGuard guard(lock);
    return FindFirst(m_users, [&](const TUser& user) { return PinMatches(user.pin, pin); });
}

TUser* TUsers::FindById(int32_t id) const
{
    platform::ReadLockGuard guard(lock);
    return FindFirst(m_users, [&](const TUser& user) { return user.id == id; });
}

QString TUsers::Insert(std::unique_ptr<TUser>& user, sqlite3* db)
{
    // Hashing happens before the INSERT so the table never receives a plain PIN.
    const QString stored = StoredForm(user->pin);
    if (stored.isEmpty())
        return QStringLiteral("no random salt for the PIN");
    TSqlStatement insert(db, QStringLiteral("INSERT INTO user (username, password, permission, enabled) VALUES (?1, "
                                            "?2, ?3, ?4);"));
    insert.BindText(1, user->userName).BindText(2, stored).BindInt(3, user->permission);
    insert.BindInt(4, user->enabled ? 1 : 0);
    if (!insert.Run())
        return insert.Error();
    // On success the caller's pointer is moved out and left null; on any earlier return it still
    // owns the user.
    user->id = static_cast<int32_t>(sqlite3_last_insert_rowid(db));
    user->pin = stored;
    user->position = m_nextPosition++;
    platform::WriteLockGuard guard(lock);
    m_users.push_back(std::move(user));
    SortByName(m_users);
    return QString();
}

QString TUsers::Update(TUser* entry, const TUser& copy, sqlite3* db)
{
    const QString stored = StoredForm(copy.pin);
    if (stored.isEmpty())
        return QStringLiteral("no random salt for the PIN");
    const QString error = SqlTransaction(db, [&] {
        TSqlStatement update(db, QStringLiteral("UPDATE user SET username = ?1, password = ?2, permission = ?3, "
                                                "enabled = ?4 WHERE id = ?5;"));
        update.BindText(1, copy.userName).BindText(2, stored).BindInt(3, copy.permission);
        update.BindInt(4, copy.enabled ? 1 : 0).BindInt(5, entry->id);
        return update.Run() ? QString() : update.Error();
    });
    if (!error.isEmpty())
        return error;
    platform::WriteLockGuard guard(lock);
    const int32_t id = entry->id;
    *entry = copy;
    entry->id = id;
    entry->pin = stored;
    // Disabling the logged-in user ends that session at once.
    if (m_current == entry && !entry->enabled)
        m_current = nullptr;
    return QString();
}

QString TUsers::Delete(TUser* entry, sqlite3* db)
{
    const QString error = SqlTransaction(db, [&] {
        TSqlStatement remove(db, QStringLiteral("DELETE FROM user WHERE id = ?1;"));
        remove.BindInt(1, entry->id);
        return remove.Run() ? QString() : remove.Error();
    });
    if (!error.isEmpty())
        return error;
    // Declared before the guard so that it is destroyed after the guard: the user object is freed
    // once the write lock has been released.
    std::unique_ptr<TUser> removed;
    platform::WriteLockGuard guard(lock);
    removed = TakeOut(m_users, entry);
    if (m_current == entry)
        m_current = nullptr;
    return QString();
}

TUser* TUsers::Login(const QString& pin)
{
    TUser* user = FindByPassword(pin);
    m_current = user && user->enabled ? user : nullptr;
    return user;
}

void TUsers::Logout()
{
    m_current = nullptr;
}

TUser* TUsers::Current() const
{
    return m_current;
}

bool TUsers::HasPermission(int button) const
{
    // The button number wraps at 32; for example button 33 tests bit 1. No current user has no
    // permission.
    return m_current && ((m_current->permission >> (static_cast<uint32_t>(button) % 32u)) & 1u) != 0;
}

} // namespace tolvane
