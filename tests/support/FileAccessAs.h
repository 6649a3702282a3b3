#pragma once
// While alive, the calling thread's file accesses are checked as another user
// (nobody, by default) instead of root: with the file system user id the
// kernel also drops root's file capabilities, so a file that user may not
// read is refused as it would be to a real one. The thread's other rights
// and the rest of the process stay as they were. Root's supplementary groups
// still count: give a file a group of its own to keep it from the user.
#include <sys/fsuid.h>
#include <sys/types.h>

namespace kxtest {

class FileAccessAs
{
public:
    explicit FileAccessAs(uid_t user = 65534, gid_t group = 65534)
        : m_group(setfsgid(group)), m_user(setfsuid(user))
    {}
    ~FileAccessAs()
    {
        setfsuid(uid_t(m_user));
        setfsgid(gid_t(m_group));
    }
    FileAccessAs(const FileAccessAs&) = delete;
    FileAccessAs& operator=(const FileAccessAs&) = delete;

private:
    int m_group;
    int m_user;
};

} // namespace kxtest
