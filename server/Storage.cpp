#include "server/Storage.h"

#include "server/PostgresStorage.h"
#include "server/SqliteStorage.h"

std::unique_ptr<Storage> openStorage(const std::string& databaseUrl, const std::filesystem::path& dataDir)
{
    if (databaseUrl.empty())
        return SqliteStorage::open(dataDir / "kestrin-server.sqlite3");
    if (databaseUrl.starts_with("postgresql://") || databaseUrl.starts_with("postgres://"))
        return PostgresStorage::open(databaseUrl);
    // The URL itself is not repeated: it may hold a password.
    throw StorageError("the database URL names no known database: expected postgresql://… or postgres://…");
}
