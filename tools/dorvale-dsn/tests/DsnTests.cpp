// dorvale-dsn, run as a program against private ini files, and its reading of PostgreSQL
// connections.

#include "DataSource.h"
#include "DorvaleDatabaseManager.h"
#include "OdbcTestSupport.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

class DsnTool : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [name, value] : testsupport::UseOdbcIniFiles(m_dir.Path())) {
            m_environment.push_back(name + "=" + value);
        }
        m_systemIni = std::string(std::getenv("ODBCSYSINI")) + "/odbc.ini";
        m_userIni = std::getenv("ODBCINI");
    }

    testsupport::CProgramResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), testsupport::BuiltProgram("dorvale-dsn"));
        return testsupport::RunProgram(args, m_environment);
    }

    testsupport::CTempDir m_dir;
    std::vector<std::string> m_environment;
    std::string m_systemIni;
    std::string m_userIni;
};

TEST_F(DsnTool, HelpAndWrongUsage) {
    auto help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("dorvale-dsn create --sqlite FILE"));
    EXPECT_THAT(help.out, HasSubstr("--postgresql CONNECTION"));
    EXPECT_EQ(Run({"remove", "--help"}).exitCode, 0);

    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {},
             {"frobnicate"},
             {"create"},
             {"create", "--sqlite"},
             {"create", "--sqlite", "a.db", "--postgresql", "x"},
             {"create", "--sqlite", "a.db", "--user", "--system"},
             {"create", "--sqlite", "a.db", "--force", "--if-missing"},
             {"show", "--force"},
             {"check", "--system"},
             {"remove", "extra"}}) {
        auto result = Run(wrong);
        EXPECT_EQ(result.exitCode, 2) << ::testing::PrintToString(wrong);
        EXPECT_THAT(result.err, HasSubstr("Usage:"));
        EXPECT_EQ(result.out, "");
    }
    auto badConnection = Run({"create", "--postgresql", "host=h port"});
    EXPECT_EQ(badConnection.exitCode, 2);
    EXPECT_THAT(badConnection.err, HasSubstr("cannot read the PostgreSQL connection"));
}

TEST_F(DsnTool, AnSqliteDataSourceIsCreatedShownCheckedAndRemoved) {
    std::string file = m_dir / "data/nested/catalogue.db";
    auto created = Run({"create", "--sqlite", file});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_THAT(created.out, HasSubstr("Created the user data source Dorvale (SQLite database " +
                                       file + ") in " + m_userIni));
    EXPECT_TRUE(std::filesystem::is_directory(m_dir / "data/nested"));
    EXPECT_THAT(testsupport::ReadFile(m_userIni), HasSubstr("[Dorvale]"));
    EXPECT_THAT(testsupport::ReadFile(m_systemIni), Not(HasSubstr("Dorvale")));

    auto shown = Run({"show"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_THAT(shown.out, HasSubstr("[Dorvale] user data source in " + m_userIni));
    EXPECT_THAT(shown.out, HasSubstr("Database=" + file + "\n"));
    EXPECT_THAT(shown.out, HasSubstr("Driver=" + std::string(testsupport::SQLITE_DRIVER_NAME)));
    EXPECT_THAT(shown.out, HasSubstr("JournalMode=WAL"));

    auto again = Run({"create", "--sqlite", m_dir / "other.db"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_THAT(again.err, HasSubstr("the user data source Dorvale exists already"));
    auto kept = Run({"create", "--sqlite", m_dir / "other.db", "--if-missing"});
    EXPECT_EQ(kept.exitCode, 0);
    EXPECT_THAT(Run({"show"}).out, HasSubstr("Database=" + file + "\n"));

    auto checked = Run({"check"});
    ASSERT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_THAT(checked.out, HasSubstr("Dorvale: SQLite 3."));
    EXPECT_THAT(checked.out, HasSubstr("(file database)"));
    EXPECT_THAT(checked.out, HasSubstr("Missing tables: files, areafile, download."));
    auto tables = Run({"create", "--sqlite", file, "--if-missing", "--tables"});
    ASSERT_EQ(tables.exitCode, 0) << tables.err;
    EXPECT_THAT(tables.out, HasSubstr("Created the catalogue's tables."));
    EXPECT_THAT(Run({"check"}).out, HasSubstr("The catalogue's tables exist."));

    auto replaced = Run({"create", "--sqlite", m_dir / "other.db", "--force"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_THAT(Run({"show"}).out, HasSubstr("Database=" + (m_dir / "other.db") + "\n"));

    auto removed = Run({"remove"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_THAT(removed.out, HasSubstr("Removed the user data source Dorvale"));
    auto gone = Run({"show"});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_THAT(gone.err, HasSubstr("there is no data source named Dorvale"));
    EXPECT_EQ(Run({"remove"}).exitCode, 1);
    auto unreachable = Run({"check"});
    EXPECT_EQ(unreachable.exitCode, 1);
    EXPECT_THAT(unreachable.err, HasSubstr("Data source name not found"));
}

TEST_F(DsnTool, TheCatalogueOpensADataSourceTheToolMade) {
    ASSERT_EQ(
        Run({"create", "--sqlite", m_dir / "made.db", "--name", "ToolMade", "--tables"}).exitCode,
        0);
    CDorvaleDatabaseManager manager(false);
    manager.SetDataSourceName("ToolMade");
    ASSERT_TRUE(manager.Open(nullptr, nullptr));
    EXPECT_EQ(manager.GetDatabaseType(), DBTYPE_SQLITE);
    EXPECT_EQ(manager.GetNumberOfFilesInArea(1), 0);
}

TEST_F(DsnTool, SystemDataSourcesLiveInTheSystemFile) {
    auto created = Run({"create", "--system", "--sqlite", m_dir / "system.db"});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_THAT(created.out, HasSubstr("Created the system data source Dorvale"));
    EXPECT_THAT(testsupport::ReadFile(m_systemIni), HasSubstr("[Dorvale]"));
    EXPECT_THAT(testsupport::ReadFile(m_userIni), Not(HasSubstr("Dorvale")));
    EXPECT_THAT(Run({"show"}).out, HasSubstr("[Dorvale] system data source in " + m_systemIni));
    EXPECT_EQ(Run({"show", "--user"}).exitCode, 1);
    EXPECT_EQ(Run({"remove"}).exitCode, 1); // the user has none
    EXPECT_EQ(Run({"check"}).exitCode, 0);

    // A user data source of the same name comes first, as for the driver manager.
    ASSERT_EQ(Run({"create", "--sqlite", m_dir / "user.db"}).exitCode, 0);
    auto shown = Run({"show"});
    EXPECT_THAT(shown.out, HasSubstr("user data source"));
    EXPECT_THAT(shown.out, HasSubstr("user.db"));
    EXPECT_THAT(Run({"show", "--system"}).out, HasSubstr("system.db"));
    EXPECT_EQ(Run({"remove", "--system"}).exitCode, 0);
    EXPECT_THAT(testsupport::ReadFile(m_systemIni), Not(HasSubstr("[Dorvale]")));
    EXPECT_EQ(Run({"show", "--system"}).exitCode, 1);
    EXPECT_EQ(Run({"show", "--user"}).exitCode, 0);
}

TEST_F(DsnTool, TheDriverIsFoundByItsLibraryOrGivenByTheUser) {
    // No driver registered: the library is named by its path.
    std::ofstream(std::string(std::getenv("ODBCSYSINI")) + "/odbcinst.ini", std::ios::trunc);
    ASSERT_EQ(Run({"create", "--sqlite", m_dir / "a.db", "--name", "ByPath"}).exitCode, 0);
    EXPECT_THAT(Run({"show", "--name", "ByPath"}).out,
                HasSubstr("Driver=" + testsupport::SqliteDriverPath() + "\n"));
    EXPECT_EQ(Run({"check", "--name", "ByPath"}).exitCode, 0);

    ASSERT_EQ(
        Run({"create", "--sqlite", m_dir / "b.db", "--name", "Given", "--driver", "No Such Driver"})
            .exitCode,
        0);
    auto broken = Run({"check", "--name", "Given"});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_THAT(broken.err, HasSubstr("cannot connect to Given"));

    auto badName = Run({"create", "--sqlite", m_dir / "c.db", "--name", "a]b"});
    EXPECT_EQ(badName.exitCode, 1);
    EXPECT_THAT(badName.err, HasSubstr("cannot name a data source"));
}

TEST_F(DsnTool, TextThatWouldBecomeIniLinesIsRefused) {
    const std::string before = testsupport::ReadFile(m_userIni);
    const std::string evil = m_dir / "ext.so";
    struct CCase {
        std::vector<std::string> args;
        std::string complaint;
    };
    const std::vector<CCase> cases = {
        // A line of its own would make the SQLite driver load a library on connecting.
        {{"create", "--sqlite", (m_dir / "x.db") + "\nLoadExt=" + evil}, "line break"},
        {{"create", "--sqlite", (m_dir / "x.db") + "\r\n[Forged]\nDriver=" + evil}, "line break"},
        {{"create", "--sqlite", m_dir / "x.db", "--name", "Dorvale\n[Forged]"},
         "cannot name a data source"},
        {{"create", "--sqlite", m_dir / "x.db", "--driver", "SQLite\nLoadExt=" + evil},
         "line break"},
        // The connection text names only what a PostgreSQL connection is made of.
        {{"create", "--postgresql", "Servername=h;Database=d;Driver=" + evil}, "Driver"},
        {{"create", "--postgresql", "host=h Setup=" + evil}, "Setup"},
        {{"create", "--postgresql", "postgresql://h/d?LoadExt=x"}, "LoadExt"},
        {{"create", "--postgresql", "Servername=h;Database=d\nLoadExt=" + evil}, "line break"},
    };
    for (const CCase& c : cases) {
        auto result = Run(c.args);
        EXPECT_NE(result.exitCode, 0) << ::testing::PrintToString(c.args);
        EXPECT_THAT(result.err, HasSubstr(c.complaint)) << ::testing::PrintToString(c.args);
    }
    EXPECT_EQ(testsupport::ReadFile(m_userIni), before);
    EXPECT_THAT(testsupport::ReadFile(m_systemIni), Not(HasSubstr("Dorvale")));

    // The library refuses them too, whoever calls it.
    std::string error;
    for (const Attributes& attributes :
         {Attributes{{"LoadExt", evil}}, Attributes{{"driver", evil}}, Attributes{{"SETUP", evil}},
          Attributes{{"Database", "a\rb"}}, Attributes{{"Database", std::string("a\0b", 3)}},
          Attributes{{"Data\nbase", "a"}}}) {
        EXPECT_FALSE(
            WriteDataSource(EDataSourceScope::User, "Direct", "SQLite", attributes, error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(DataSourceExists(EDataSourceScope::User, "Direct"));
}

TEST_F(DsnTool, APasswordIsKeptFromOtherUsers) {
    // A user data source with a password: the file becomes the user's alone, also when it
    // existed before with looser rights.
    std::filesystem::permissions(m_userIni, std::filesystem::perms(0644));
    auto created =
        Run({"create", "--postgresql", "host=127.0.0.1 dbname=d user=u password=secret"});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_EQ(std::filesystem::status(m_userIni).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0600));

    // A missing file is made with those rights before the password is written into it.
    std::filesystem::remove(m_userIni);
    ASSERT_EQ(Run({"create", "--postgresql", "postgresql://u:secret@127.0.0.1/d"}).exitCode, 0);
    EXPECT_EQ(std::filesystem::status(m_userIni).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0600));
    EXPECT_THAT(testsupport::ReadFile(m_userIni), HasSubstr("Password=secret"));

    // The system file is read by every user: it gets no password.
    const std::string before = testsupport::ReadFile(m_systemIni);
    auto system = Run({"create", "--system", "--postgresql", "host=h dbname=d password=secret"});
    EXPECT_EQ(system.exitCode, 1);
    EXPECT_THAT(system.err, HasSubstr("read by every user"));
    EXPECT_EQ(testsupport::ReadFile(m_systemIni), before);
    auto withoutPassword = Run({"create", "--system", "--postgresql", "host=h dbname=d user=u"});
    EXPECT_EQ(withoutPassword.exitCode, 0) << withoutPassword.err;
}

TEST_F(DsnTool, APostgresqlDataSourceReachesTheServer) {
    testsupport::CPostgresSchema schema;
    if (!schema.IsReady()) {
        GTEST_SKIP() << testsupport::NO_POSTGRES;
    }
    std::string connection;
    for (const auto& [key, value] : schema.Attributes()) {
        if (key != "Driver") {
            connection += key + "=" + value + ";";
        }
    }
    auto created = Run({"create", "--postgresql", connection, "--tables"});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_THAT(created.out,
                HasSubstr("Created the user data source Dorvale (PostgreSQL database"));
    EXPECT_THAT(created.out, HasSubstr("Created the catalogue's tables."));
    auto shown = Run({"show"});
    EXPECT_THAT(shown.out, HasSubstr("Password=********\n"));
    EXPECT_THAT(shown.out, HasSubstr("Driver=" + std::string(testsupport::POSTGRES_DRIVER_NAME)));
    auto checked = Run({"check"});
    ASSERT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_THAT(checked.out, HasSubstr("Dorvale: PostgreSQL"));
    EXPECT_THAT(checked.out, HasSubstr("(server database)"));
    EXPECT_THAT(checked.out, HasSubstr("The catalogue's tables exist."));
    EXPECT_TRUE(schema.Execute("select count(*) from files"));
}

TEST(PostgresConnection, TheThreeWaysOfWritingItGiveTheDriversAttributes) {
    Attributes attributes;
    std::string error;
    const Attributes expected = {{"Servername", "db.example.org"},
                                 {"Port", "5433"},
                                 {"Database", "catalogue"},
                                 {"Username", "dorvale"},
                                 {"Password", "p@ss word"}};

    ASSERT_TRUE(ParsePostgresConnection(
        "host=db.example.org port=5433 dbname=catalogue user=dorvale password='p@ss word'",
        attributes, error))
        << error;
    EXPECT_EQ(attributes, expected);

    ASSERT_TRUE(ParsePostgresConnection(
        "postgresql://dorvale:p%40ss%20word@db.example.org:5433/catalogue", attributes, error))
        << error;
    EXPECT_EQ(attributes, expected);

    ASSERT_TRUE(ParsePostgresConnection(
        "Server=db.example.org; Port=5433;Database=catalogue;UID=dorvale;PWD=p@ss word;",
        attributes, error))
        << error;
    EXPECT_EQ(attributes, expected);

    // The driver's statement at connecting passes; a key given twice counts once; keys the
    // driver does not take for a connection are refused.
    ASSERT_TRUE(ParsePostgresConnection("Servername=a;ConnSettings=SET x TO 1;Servername=b",
                                        attributes, error));
    EXPECT_EQ(attributes, (Attributes{{"Servername", "b"}, {"ConnSettings", "SET x TO 1"}}));
    EXPECT_FALSE(ParsePostgresConnection("Servername=a;Trace=Yes", attributes, error));
    EXPECT_THAT(error, HasSubstr("\"Trace\" is not"));
    ASSERT_TRUE(
        ParsePostgresConnection("postgres://[::1]:6000/db?sslmode=require", attributes, error));
    EXPECT_EQ(
        attributes,
        (Attributes{
            {"Servername", "::1"}, {"Port", "6000"}, {"Database", "db"}, {"SSLmode", "require"}}));
    ASSERT_TRUE(ParsePostgresConnection("host=h password='it\\'s'", attributes, error));
    EXPECT_EQ(attributes, (Attributes{{"Servername", "h"}, {"Password", "it's"}}));

    for (const char* wrong : {"", "   ", "host=h port", "host=h password='open",
                              "postgresql://h:port/db", "postgresql://h/%zz", "a;b=c"}) {
        EXPECT_FALSE(ParsePostgresConnection(wrong, attributes, error)) << wrong;
        EXPECT_FALSE(error.empty()) << wrong;
        EXPECT_TRUE(attributes.empty()) << wrong;
    }
}

} // namespace
