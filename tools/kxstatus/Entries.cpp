// Several catalogue entries at once: the workers and the report in order.
#include "Entries.h"

#include "Output.h"

#include <QJsonDocument>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

namespace kxstatus {

// Workers take indices under the mutex with next++, so each index below count goes to exactly one
// job, in ascending order. The calling thread waits for finished[i] one index at a time and calls
// done(i) itself, so done runs in index order even when a later job ends first. With count 0 no
// thread starts and done is never called.
void runInOrder(size_t count, int parallel, const std::function<void(size_t)>& job,
                const std::function<void(size_t)>& done)
{
    std::mutex mutex;
    std::condition_variable finishedOne;
    // Read and written only under mutex: std::vector<bool> packs its flags into shared words, so
    // unlocked writes to neighbouring indices would race.
    std::vector<bool> finished(count, false);
    size_t next = 0;
    const auto worker = [&] {
        for (;;) {
            size_t i = 0;
            {
                const std::lock_guard lock(mutex);
                if (next >= count)
                    return;
                i = next++;
            }
            job(i);
            {
                const std::lock_guard lock(mutex);
                finished[i] = true;
            }
            // The main thread waits for one particular index and its predicate re-checks that flag
            // under the lock, so a notification for another index only wakes it to wait again.
            finishedOne.notify_all();
        }
    };

    std::vector<std::thread> threads;
    // Declared after threads, so it is destroyed first and joins every thread started, also when
    // thread creation or done throws; destroying a joinable std::thread would call std::terminate.
    struct Joiner
    {
        std::vector<std::thread>& threads;
        ~Joiner()
        {
            for (std::thread& t : threads)
                t.join();
        }
    } joiner{threads};
    {
        // Signals (wait's SIGINT, a closed pipe) go to the main thread.
        sigset_t all, old;
        sigfillset(&all);
        // A new thread inherits its creator's signal mask, so blocking everything here keeps
        // signals off the workers; the old mask is restored right after.
        pthread_sigmask(SIG_SETMASK, &all, &old);
        // At least one thread even for parallel 0 or below, and no more than there are jobs: count
        // 3 with parallel 8 starts 3.
        const size_t n = std::min(count, size_t(std::max(parallel, 1)));
        for (size_t t = 0; t < n; ++t)
            threads.emplace_back(worker);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    for (size_t i = 0; i < count; ++i) {
        {
            std::unique_lock lock(mutex);
            // The predicate also covers a job that finished before this wait began, and spurious
            // wakeups.
            finishedOne.wait(lock, [&] { return bool(finished[i]); });
        }
        done(i);
    }
}

std::vector<EntrySpec> entrySpecs(const Catalogue& catalogue, const Options& options)
{
    std::vector<EntrySpec> specs;
    for (int index : catalogue.chosen(options))
        specs.push_back(catalogue.entry(index));
    return specs;
}

QJsonObject entryJson(const EntrySpec& entry)
{
    return {{QStringLiteral("entry"), entry.info.Number},
            {QStringLiteral("entry_text"), entry.text}};
}

void SeveralReport::entry(const EntrySpec& spec, const EntryOutcome& outcome, const QString& block,
                          QJsonObject object, bool errorsInBlock)
{
    // The worst code over every entry so far; finish() returns it.
    m_code = worseExit(m_code, outcome.code);
    const QString name = describe(spec);
    // Errors are named after the entry unless they already contain its name: "timeout" becomes
    // "NAME: timeout".
    if (!errorsInBlock)
        for (const QString& e : outcome.errors)
            printError(e.contains(name) ? e : QStringLiteral("%1: %2").arg(name, e));
    // With JSON the text block is dropped; the object is kept until finish() prints the whole
    // array at once.
    if (m_json) {
        object.insert(QStringLiteral("ok"), outcome.code == ExitOk);
        if (outcome.code != ExitOk && !outcome.errors.isEmpty())
            object.insert(QStringLiteral("error"), outcome.errors.join(QStringLiteral("; ")));
        m_array.append(object);
        return;
    }
    printOut(block + QLatin1Char('\n'));
}

int SeveralReport::finish(const QString& summary)
{
    if (m_json)
        printOut(QString::fromUtf8(QJsonDocument(m_array).toJson(QJsonDocument::Compact)) +
                 QLatin1Char('\n'));
    else
        printOut(summary + QLatin1Char('\n'));
    return m_code;
}

QString entryNames(const QStringList& texts)
{
    QStringList shownTexts;
    for (const QString& t : texts)
        shownTexts << shown(t);
    return shownTexts.join(QStringLiteral(", "));
}

} // namespace kxstatus
