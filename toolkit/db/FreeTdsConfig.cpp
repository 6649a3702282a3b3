#include "FreeTdsConfig.h"

#include "tk/db/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tk::db::freetds {

namespace {

class PrivateConfig
{
public:
    ~PrivateConfig()
    {
        if (!m_path.isEmpty())
            QFile::remove(m_path);
        if (!m_dir.isEmpty())
            QDir().rmdir(m_dir);
    }

    QString ensure(const QString& name, const QByteArray& body)
    {
        const std::lock_guard lock(m_mutex);
        bool known = false;
        for (const auto& s : m_sections)
            known = known || s.first.compare(name, Qt::CaseInsensitive) == 0;
        const bool missing = !m_path.isEmpty() && !QFileInfo::exists(m_path);
        if (known && !missing)
            return m_path;
        if (m_path.isEmpty())
            start();
        if (!known)
            m_sections.emplace_back(name, body);
        write();
        if (!m_named) {
            // FreeTDS 1.3 reads a configuration file only for a server named
            // with SERVERNAME=; one it does not find here sends it on to the
            // usual files.
            qputenv("FREETDSCONF", QFile::encodeName(m_path));
            m_named = true;
        }
        return m_path;
    }

    QString path()
    {
        const std::lock_guard lock(m_mutex);
        return m_path;
    }

private:
    [[noreturn]] static void fail(const QString& what, int error)
    {
        throw Error(QStringLiteral("Cannot write the private FreeTDS configuration (%1: %2)")
                        .arg(what, QString::fromLocal8Bit(std::strerror(error))));
    }

    // A folder only this user can enter: the session's runtime folder when
    // there is one, else the temporary folder.
    void start()
    {
        // The runtime folder only when it is this user's own (sudo may pass
        // on another user's).
        QStringList bases;
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        struct stat st
        {};
        if (!runtime.isEmpty() && ::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == ::geteuid() && (st.st_mode & 022) == 0)
            bases << QFile::decodeName(runtime);
        bases << QDir::tempPath();
        int error = 0;
        for (const QString& base : bases) {
            QByteArray pattern = QFile::encodeName(base + QStringLiteral("/kx-appstatus.XXXXXX"));
            if (::mkdtemp(pattern.data())) {
                m_dir = QFile::decodeName(pattern);
                break;
            }
            error = errno;
        }
        if (m_dir.isEmpty())
            fail(bases.last(), error);
        m_path = m_dir + QStringLiteral("/freetds.conf");
    }

    void write()
    {
        if (!QFileInfo(m_dir).isDir() && ::mkdir(QFile::encodeName(m_dir).constData(), 0700) != 0)
            fail(m_dir, errno);
        // No [global] section: a connection that names a section reads
        // nothing but it and FreeTDS's own defaults, as one that names its
        // server does.
        QByteArray text =
            "# The KX application status console's connections that check the server's\n"
            "# certificate; removed when the program ends.\n";
        for (const auto& s : m_sections)
            text += '[' + s.first.toLatin1() + "]\n" + s.second;
        const QByteArray file = QFile::encodeName(m_path);
        const QByteArray temporary = file + ".new";
        const int fd =
            ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            fail(QFile::decodeName(temporary), errno);
        qsizetype done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int error = errno;
                ::close(fd);
                ::unlink(temporary.constData());
                fail(QFile::decodeName(temporary), error);
            }
            done += n;
        }
        if (::close(fd) != 0 || ::rename(temporary.constData(), file.constData()) != 0) {
            const int error = errno;
            ::unlink(temporary.constData());
            fail(m_path, error);
        }
    }

    std::mutex m_mutex;
    QString m_dir;
    QString m_path;
    std::vector<std::pair<QString, QByteArray>> m_sections;
    bool m_named = false;
};

PrivateConfig& instance()
{
    static PrivateConfig config;
    return config;
}

} // namespace

QString ensureSection(const QString& name, const QByteArray& body)
{
    return instance().ensure(name, body);
}

QString configPath()
{
    return instance().path();
}

} // namespace tk::db::freetds
