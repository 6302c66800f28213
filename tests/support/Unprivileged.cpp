/*
 * Finds how a program can be run so that file modes bind it, and sets that up on a QProcess. When
 * the process isn't root nothing changes; otherwise each way is tried with a probe run, and the
 * first that exits 0 is the answer. The caller then passes that way to apply before starting its
 * own process, and to handOver for folders the program must own.
 */
#include "support/Unprivileged.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrin::test {

namespace {

// In the child, between fork and exec: only system calls.
void dropFileOverrides()
{
    static constexpr int kCaps[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
    // Out of the bounding set: root's next program can't gain them back.
    for (const int cap : kCaps)
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
            ::_exit(126);
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        ::_exit(126);
    for (const int cap : kCaps) {
        const unsigned bit = 1u << (cap % 32);
        // The inheritable set goes too, because when root execs a program it keeps inheritable
        // capabilities whatever the bounding set says. CAP_FOWNER is 3, so it clears bit 8 of
        // data[0].
        data[cap / 32].inheritable &= ~bit;
        data[cap / 32].effective &= ~bit;
        data[cap / 32].permitted &= ~bit;
    }
    if (::syscall(SYS_capset, &header, data) != 0)
        ::_exit(126);
}

} // namespace

std::optional<Unprivileged::Way> Unprivileged::forProgram(const QString& program, const QStringList& probe,
                                                          const QProcessEnvironment& env)
{
    if (::geteuid() != 0)
        return Way::asIs;
    for (const Way way : {Way::asNobody, Way::withoutOverrides}) {
        if (way == Way::asNobody && ::getpwnam("nobody") == nullptr)
            continue;
        QProcess p;
        p.setProcessEnvironment(env);
        apply(p, way);
        p.start(program, probe);
        // A failed start, a crash, a run over 60 seconds or an exit of 126 from the child's setup
        // all lead on to the next way.
        if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return way;
    }
    return std::nullopt;
}

void Unprivileged::apply(QProcess& process, Way way)
{
    switch (way) {
    case Way::asIs: return;
    case Way::asNobody: {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr)
            return;
        // Looked up before the fork and captured as plain numbers, since getpwnam isn't for use in
        // the child and its result lies in static storage.
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        process.setChildProcessModifier([uid, gid] {
            // The user changes last: once setuid has given up root, setgroups and setgid would be
            // refused.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        });
        return;
    }
    case Way::withoutOverrides: process.setChildProcessModifier(dropFileOverrides); return;
    }
}

bool Unprivileged::handOver(const QString& folder, Way way)
{
    if (way != Way::asNobody)
        return true;
    const passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr
           && QProcess::execute("chown", {"-R", QString("%1:%2").arg(nobody->pw_uid).arg(nobody->pw_gid), folder}) == 0;
}

const char* Unprivileged::name(Way way)
{
    switch (way) {
    case Way::asIs: return "as is";
    case Way::asNobody: return "as nobody";
    case Way::withoutOverrides: return "as root without the file-mode overrides";
    }
    return "";
}

} // namespace kestrin::test
