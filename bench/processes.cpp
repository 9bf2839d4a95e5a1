#include "processes.h"

#include <QFile>

#include <chrono>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace Qt::StringLiterals;

namespace tolvik::bench {

QString StoredOrganisation::data() const {
    return dir.filePath(u"data"_s);
}

StoredOrganisation::StoredOrganisation(int people) {
    AppStore store(data());
    store.load();
    fillLargeOrganisation(store, people);
    // Written out before anything is measured: the system flushing the new file meanwhile would slow the
    // processes measured by a third now and then.
    ::sync();
}

StoredOrganisation& StoredOrganisation::get(int people) {
    static std::map<int, std::unique_ptr<StoredOrganisation>> made;
    auto found = made.find(people);
    if (found == made.end()) {
        made.clear(); // one organisation on disk at a time
        found = made.emplace(people, std::make_unique<StoredOrganisation>(people)).first;
    }
    return *found->second;
}

Run runProcess(const std::string& measured, const std::vector<std::string>& measuredArgs,
               const std::vector<std::string>& env, const std::string& until, const std::string& stdinFile) {
    QTemporaryDir scratch;
    const std::string peakFile = scratch.filePath(u"peak"_s).toStdString();
    const std::string program = "/usr/bin/time";
    std::vector<std::string> args{"-f", "%M", "-o", peakFile, measured};
    args.insert(args.end(), measuredArgs.begin(), measuredArgs.end());
    int out[2];
    if (pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (!stdinFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinFile.c_str(), O_RDONLY, 0);
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore(env);
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return {};
    }
    Run run;
    std::string seen;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        if (!until.empty() && run.seconds < 0) {
            seen.append(buffer, size_t(n));
            if (seen.find(until) != std::string::npos)
                run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (run.seconds < 0 && until.empty())
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QFile peak(QString::fromStdString(peakFile));
    bool read = peak.open(QIODevice::ReadOnly);
    const QList<QByteArray> lines = peak.readAll().trimmed().split('\n');
    run.peakMiB = lines.last().toDouble(&read) / 1024.0; // kilobytes, after any line of the program's own
    run.ok = read && run.seconds >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

std::string cliProgram(const char* built) {
    const char* other = std::getenv("TOLVIK_BENCH_CLI");
    return other && *other ? std::string(other) : std::string(built);
}

std::map<int, double>& listPeaks() {
    static std::map<int, double> peaks;
    return peaks;
}

void report(benchmark::State& state, const Run& run) {
    if (!run.ok) {
        state.SkipWithError("the process failed");
        return;
    }
    state.SetIterationTime(run.seconds);
    state.counters["peakMiB"] = run.peakMiB;
}

} // namespace tolvik::bench
