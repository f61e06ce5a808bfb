// Start-up to exit of the program with its quit switch, beside a bare Qt
// window that quits at its first exposure. Run under xvfb-run; each figure
// is the median of ten runs.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A fresh home and XDG folders for the runs, with a 256 MB image cache.
const QTemporaryDir& benchHome()
{
    static QTemporaryDir home;
    static bool ready = [] {
        const QString root = home.path();
        for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString dir = root + QLatin1Char('/') + QString::fromLatin1(var).toLower();
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            setenv(var, dir.toLocal8Bit().constData(), 1);
        }
        QDir().mkpath(root + QStringLiteral("/xdg_config_home/Ardenfield"));
        QFile conf(root + QStringLiteral("/xdg_config_home/Ardenfield/Sorvane.conf"));
        if (conf.open(QIODevice::WriteOnly))
            conf.write("[preferences]\nimage_cache_mbytes\\64bit=256\n");
        setenv("SORVANE_QUIT_AFTER_EXPOSE", "1", 1);
        return true;
    }();
    (void)ready;
    return home;
}

// Seconds from fork to the child's exit; -1 when it failed.
double runOnce(const char* program)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void startProgram(benchmark::State& state, const char* program)
{
    benchHome();
    for (auto _ : state) {
        const double seconds = runOnce(program);
        if (seconds < 0) {
            state.SkipWithError("the program failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_StartupSorvane(benchmark::State& state)
{
    startProgram(state, SORVANE_PROGRAM);
}

void BM_StartupBareQt(benchmark::State& state)
{
    startProgram(state, SORVANE_BARE_QT_PROGRAM);
}

} // namespace

BENCHMARK(BM_StartupBareQt)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupSorvane)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
