// Folders and files of ours are private whatever the umask, and numbers from outside are
// read with a range check.

#include "model/JsonCoding.h"
#include "model/WorkspaceStore.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"

#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestrove;
using kestrove::testing::fileMode;

namespace {

// Points the XDG folders at `root` (which does not exist yet) and opens the umask wide,
// for one test.
class FreshFolders
{
public:
    // The old values are taken in the initialiser list, before the body overwrites the variables.
    // umask(0) both opens the mask and returns the one to restore.
    explicit FreshFolders(const QString &root)
        : m_data(qgetenv("XDG_DATA_HOME"))
        , m_config(qgetenv("XDG_CONFIG_HOME"))
        , m_mask(::umask(0))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    }
    ~FreshFolders()
    {
        ::umask(m_mask);
        qputenv("XDG_DATA_HOME", m_data);
        qputenv("XDG_CONFIG_HOME", m_config);
    }

private:
    QByteArray m_data;
    QByteArray m_config;
    mode_t m_mask;
};

} // namespace

TEST(PrivateFolders, DataAndConfigurationFoldersAre0700UnderAnOpenUmask)
{
    QTemporaryDir root;
    // Must come before the defaults and the store, whose paths depend on these variables. It also
    // needs a name: an unnamed temporary would restore everything at the end of this statement.
    const FreshFolders fresh(root.path());
    platform::UserDefaults defaults(platform::AppPaths::defaultsDir());
    model::WorkspaceStore store(defaults);
    store.load();
    // The checks below need the state on disk, so it is flushed first.
    store.flush();

    // The XDG folders themselves are in the list, since they are missing at first and get created
    // on the way to ours.
    for (const QString &folder :
        { root.path() + QStringLiteral("/data"), platform::AppPaths::dataDir(),
            model::WorkspaceStore::generalWorkspacePath(), root.path() + QStringLiteral("/config"),
            platform::AppPaths::configDir(), platform::AppPaths::defaultsDir() }) {
        EXPECT_EQ(fileMode(folder), 0700) << folder.toStdString();
    }
    const QString saved
        = defaults.pathForKey(QString::fromLatin1(model::WorkspaceStore::kStorageKey));
    ASSERT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(fileMode(saved), 0600);
}

// The value counts, not the spelling: 1e3 is accepted as 1000. 9223372036854775807 is the largest
// qint64 and must survive exactly, although a double can't hold it; one more is out of range.
// Strings, booleans and null are not converted.
TEST(WholeNumber, OnlyWholeNumbersWithin64Bits)
{
    const struct
    {
        const char *json;
        std::optional<qint64> expected;
    } cases[] = {
        { "[3]", 3 },
        { "[-1]", -1 },
        { "[0]", 0 },
        { "[1e3]", 1000 },
        { "[9223372036854775807]", std::numeric_limits<qint64>::max() },
        { "[-9223372036854775808]", std::numeric_limits<qint64>::min() },
        { "[9223372036854775808]", std::nullopt },
        { "[1e300]", std::nullopt },
        { "[-1e300]", std::nullopt },
        { "[1.5]", std::nullopt },
        { "[\"1\"]", std::nullopt },
        { "[null]", std::nullopt },
        { "[true]", std::nullopt },
    };
    for (const auto &c : cases) {
        // Each value is wrapped in a list because QJsonDocument expects an array or object at the
        // top level.
        const QJsonValue value = QJsonDocument::fromJson(c.json).array().at(0);
        EXPECT_EQ(model::wholeNumber(value), c.expected) << c.json;
    }
}
