#pragma once
// The catalogue's ODBC data source in the driver manager's ini files, written and read
// through the ODBC installer API.

#include <map>
#include <optional>
#include <string>
#include <vector>

enum class EDataSourceScope { User, System };

const char* ScopeName(EDataSourceScope scope);

// The ini file of a scope as the driver manager finds it (ODBCINI, ODBCSYSINI, defaults).
std::string DataSourceFile(EDataSourceScope scope);

// Whether a data source of this name exists in the scope (names compare ignoring case).
bool DataSourceExists(EDataSourceScope scope, const std::string& name);

// The attributes of a data source, in the order written; nothing when it does not exist.
std::optional<std::vector<std::pair<std::string, std::string>>>
ReadDataSource(EDataSourceScope scope, const std::string& name);

// Whether text may stand in odbc.ini as it is: a line break or a NUL would end its line
// early and let the rest be read as lines of their own (another key, a section).
bool IsIniText(const std::string& text);

// Whether the attributes give a non-empty password (Password or PWD, any letter case).
bool HoldsPassword(const std::vector<std::pair<std::string, std::string>>& attributes);

// Writes a data source (Driver first, then the attributes). False with `error` set when
// the installer refuses, or for text that is not IsIniText, an attribute that would set
// Driver, Setup or LoadExt, or a password for the system scope (its file is read by every
// user). A user file that gets a password is made readable by its owner only.
bool WriteDataSource(EDataSourceScope scope, const std::string& name, const std::string& driver,
                     const std::vector<std::pair<std::string, std::string>>& attributes,
                     std::string& error);

// Removes a data source. False with `error` set when it does not exist or cannot be removed.
bool RemoveDataSource(EDataSourceScope scope, const std::string& name, std::string& error);

enum class EDriverKind { Sqlite, Postgresql };

// The driver to name in a data source: an installed driver (odbcinst.ini) whose library is
// the product's, else the library's path when it is installed where Debian puts it.
// Empty when neither is found.
std::string FindDriver(EDriverKind kind);

// Turns a PostgreSQL connection given as ODBC attributes ("Servername=h;Port=5432;..."),
// as libpq keywords ("host=h port=5432 dbname=d user=u password=p") or as a URL
// ("postgresql://user:password@host:port/database") into the driver's attributes.
// False with `error` set for text that is none of these.
bool ParsePostgresConnection(const std::string& text,
                             std::vector<std::pair<std::string, std::string>>& attributes,
                             std::string& error);
