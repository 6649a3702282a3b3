#pragma once
// Work on several catalogue entries at once. Each entry gets a worker
// thread of its own for its work, and on it a Database (data module and
// connection) made, used and destroyed there; at most K run at once. The
// workers share nothing but their results, which the main thread takes in
// the catalogue's order, each as soon as it and those before it are done.

#include "Catalogue.h"
#include "Database.h"
#include "Output.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kxstatus {

// Runs job(i) for every i below `count` on at most `parallel` threads, and
// done(i) on the calling thread for each i in order, once job(i) and every
// job before it have ended. job must not throw. The threads take no signal:
// the main thread's handlers get them.
void runInOrder(size_t count, int parallel, const std::function<void(size_t)>& job,
                const std::function<void(size_t)>& done);

// What every entry's work gives besides its own results.
struct EntryOutcome
{
    int code = ExitOk;
    QStringList errors; // one line each
};

// Runs `work` on every entry of `specs` as runInOrder() does, each with a
// Database of its own that collects its errors; hands each result to `done`
// in order. R derives from EntryOutcome; an exception in `work` becomes its
// error with code 2.
template <class R>
void forEachEntry(const std::vector<EntrySpec>& specs, int parallel,
                  const std::function<R(Database&)>& work,
                  const std::function<void(const EntrySpec&, R&)>& done)
{
    std::vector<std::optional<R>> results(specs.size());
    runInOrder(
        specs.size(), parallel,
        [&](size_t i) {
            try {
                Database db(specs[i]);
                db.setCollecting(true);
                results[i] = work(db);
            } catch (const std::exception& e) {
                R failed;
                failed.code = ExitDatabase;
                failed.errors << oneLineError(e);
                results[i] = std::move(failed);
            }
        },
        [&](size_t i) {
            done(specs[i], *results[i]);
            results[i].reset();
        });
}

// The entries of a run, in the catalogue's order.
std::vector<EntrySpec> entrySpecs(const Catalogue& catalogue, const Options& options);

// {"entry": N, "entry_text": TEXT}
QJsonObject entryJson(const EntrySpec& entry);

// The output of a command over several entries: a block per entry (text, a
// blank line after it), the errors of each on standard error naming the
// entry, and at the end the summary line, or with --json one array of the
// entries' objects, each with "ok" and, when it failed, "error".
class SeveralReport
{
public:
    explicit SeveralReport(const Options& options) : m_json(options.json) {}
    // `object` without "ok" and "error", which are added here. The errors
    // go to standard error unless the block shows them already.
    void entry(const EntrySpec& spec, const EntryOutcome& outcome, const QString& block,
               QJsonObject object, bool errorsInBlock = false);
    // Prints the summary (text) or the array (JSON); returns the worst code.
    int finish(const QString& summary);

private:
    bool m_json;
    QJsonArray m_array;
    int m_code = ExitOk;
};

// "Production, Test" for a summary.
QString entryNames(const QStringList& texts);

} // namespace kxstatus
