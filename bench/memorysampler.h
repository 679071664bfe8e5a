#pragma once
// The summed resident memory of this process's children (the outside programs a benchmark runs),
// sampled every 20 ms, for the benchmarks that report what the programs hold.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <dirent.h>
#include <unistd.h>

namespace benchmemory {

// Resident memory of one process, from /proc, in KiB; 0 when it is gone.
long resident_kib(const QString &pid, long *parent)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    long rss = 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("PPid:"))
            *parent = line.mid(5).trimmed().toLong();
        else if (line.startsWith("VmRSS:"))
            rss = line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return rss;
}

// Samples the summed resident memory of this process's children until stopped.
class MemorySampler
{
public:
    MemorySampler()
        : thread([this] {
              while (!stop) {
                  long sum = 0;
                  const long self = ::getpid();
                  if (DIR *proc = ::opendir("/proc")) {
                      while (dirent *entry = ::readdir(proc)) {
                          if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                              continue;
                          long parent = 0;
                          const long rss = resident_kib(QString::fromLatin1(entry->d_name), &parent);
                          if (parent == self)
                              sum += rss;
                      }
                      ::closedir(proc);
                  }
                  peak = std::max(peak.load(), sum);
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~MemorySampler() { finish(); }

    double finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        return static_cast<double>(peak) / 1024.0;
    }

private:
    std::atomic<bool> stop{false};
    std::atomic<long> peak{0};
    std::thread thread;
};

}  // namespace benchmemory
