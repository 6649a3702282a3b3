// Memory and handles: sampled after every step, judged at the end of every
// run, also the short ones that CTest and scripts/test make.
#include "Soak.h"

#include "kxDatMod.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <map>

#include <malloc.h>

namespace soak {

namespace {

// The heap in use may grow by this much a step, as the median of the growth
// from one step to the next with the same links open. Without a leak that
// median stays within about 0.15 kB: the heap keeps its size over most steps
// and grows in rare jumps, when a path runs for the first time (a new kind of
// error, a dialog's first showing) and the caches behind it fill. A leak of a
// kilobyte a step (a result, a statement handle, a dialog's widgets) adds to
// every step and puts the median at 1 kB or more, in the 20 s of CTest's run
// as in an hour.
constexpr qint64 kHeapGrowthPerStep = 512;
// Anonymous resident memory may grow by this much from the first tenth of
// the run to the last (medians of each, heap trimmed before every sample).
constexpr qint64 kRssToleranceKb = 1024;
// Open handles, with the same links open at the start and at the end: a
// handle leaked per reconnect or per dialog adds tens in the shortest run.
constexpr int kFdTolerance = 4;
// Fewer samples than this tell nothing.
constexpr size_t kFewest = 20;

template <class T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? T() : v[v.size() / 2];
}

bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

} // namespace

void Soak::sampleResources()
{
    // Freed heap goes back to the system first, and only anonymous memory
    // counts (library code paged in as new paths run is not a leak), so that
    // the resident size follows what is still in use.
    malloc_trim(0);
    Sample s;
    s.step = m_step;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("RssAnon:"))
                s.anonKb = line.mid(8).trimmed().split(' ').value(0).toLongLong();
    }
    const struct mallinfo2 heap = mallinfo2();
    s.heap = qint64(heap.uordblks + heap.hblkhd);
    s.handles = int(QDir(QStringLiteral("/proc/self/fd"))
                        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                        .size());
    s.links = m_window->dataModule()->IsConnected() ? 1 : 0;
    int bit = 2;
    for (const auto* links : {&m_checkers, &m_others})
        for (const auto& c : *links) {
            s.links |= c && c->isConnected() ? bit : 0;
            bit <<= 1;
        }
    m_samples.push_back(s);
}

std::string Soak::checkResources()
{
    if (m_samples.size() < kFewest)
        return "  resources: too few steps to judge\n";
    const size_t tenth = std::max<size_t>(1, m_samples.size() / 10);

    // The heap, step to step, past the first tenth (the console's start).
    std::vector<qint64> growth;
    for (size_t i = tenth; i + 1 < m_samples.size(); ++i) {
        const Sample& a = m_samples[i];
        const Sample& b = m_samples[i + 1];
        if (a.links == b.links && b.step > a.step)
            growth.push_back((b.heap - a.heap) / (b.step - a.step));
    }
    const qint64 heapGrowth = median(growth);

    // Handles, among the samples with the links most often open.
    std::map<int, int> linkCounts;
    for (const Sample& s : m_samples)
        ++linkCounts[s.links];
    const int usual =
        std::max_element(linkCounts.begin(), linkCounts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    std::vector<int> handles;
    for (const Sample& s : m_samples)
        if (s.links == usual)
            handles.push_back(s.handles);
    const size_t handleTenth = std::max<size_t>(1, handles.size() / 10);
    const int fdStart = median(std::vector<int>(handles.begin(), handles.begin() + handleTenth));
    const int fdEnd = median(std::vector<int>(handles.end() - handleTenth, handles.end()));

    std::vector<qint64> rss;
    for (const Sample& s : m_samples)
        rss.push_back(s.anonKb);
    const qint64 rssStart = median(std::vector<qint64>(rss.begin(), rss.begin() + tenth));
    const qint64 rssEnd = median(std::vector<qint64>(rss.end() - tenth, rss.end()));

    if (handles.size() >= kFewest)
        check(fdEnd - fdStart <= kFdTolerance,
              QStringLiteral("open handles grew from %1 to %2").arg(fdStart).arg(fdEnd));
    // Under the address sanitizer freed memory is held back on purpose.
    if (!sanitized()) {
        if (growth.size() >= kFewest)
            check(heapGrowth <= kHeapGrowthPerStep,
                  QStringLiteral("the heap in use grew by %1 bytes a step (the median of %2 "
                                 "steps)")
                      .arg(heapGrowth)
                      .arg(growth.size()));
        check(rssEnd - rssStart <= kRssToleranceKb,
              QStringLiteral("anonymous resident memory grew from %1 kB to %2 kB")
                  .arg(rssStart)
                  .arg(rssEnd));
    }

    char text[640];
    std::snprintf(text, sizeof text,
                  "  heap in use: grew by a median of %lld bytes a step over %zu steps with the "
                  "same links open (%lld allowed)%s\n"
                  "  anonymous resident memory (median of the first and last tenth): %.1f MiB at "
                  "the start, %.1f MiB at the end%s; open handles %d and %d (%zu samples with "
                  "the usual links open)\n",
                  static_cast<long long>(heapGrowth), growth.size(),
                  static_cast<long long>(kHeapGrowthPerStep),
                  sanitized() ? " (not judged under the address sanitizer)" : "", rssStart / 1024.0,
                  rssEnd / 1024.0, sanitized() ? " (not judged under the address sanitizer)" : "",
                  fdStart, fdEnd, handles.size());
    return text;
}

} // namespace soak
