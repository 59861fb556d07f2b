#pragma once

#include "measure/PersonalBest.h"
#include "measure/ResultFigures.h"
#include "support/Result.h"

#include <QStringList>

#include <optional>

// Where completion processing keeps its results: the history list and the personal best.
class MeasurementStore
{
public:
    // The most lines a history keeps, and the limit a new installation starts with.
    static constexpr int kMaxHistoryLines = 1000;

    virtual ~MeasurementStore() = default;

    // Brackets one read-modify-write of the stored files. A store shared with other processes locks and
    // reloads here so that no process loses another's line; when the lock cannot be had, nothing may be
    // written and endUpdate() still follows.
    virtual Status beginUpdate() { return {}; }
    virtual void endUpdate() {}

    virtual QStringList& historyLines() = 0;
    virtual int historyLimit() const = 0;
    virtual Status saveHistory() = 0;
    // Stores a new best. A store shared with other processes may find a faster best stored meanwhile; it
    // keeps that one and hands it back in `best`.
    virtual Status savePersonalBest(PersonalBest& best) = 0;
    // Something the user must hear once about the last save that nonetheless succeeded (a damaged file
    // kept aside, say).
    virtual std::optional<Error> takeNotice() { return std::nullopt; }

    // Result lines that could not be stored (the lock was not to be had); the next store writes them
    // first, so a busy lock never loses a measurement.
    QStringList& pendingLines() { return m_pendingLines; }
    // Keeps a line that could not be stored for the next store. Here in memory; a store shared with other
    // processes keeps it on disk, so that a process that ends now (a command-line run) loses nothing.
    virtual void keepPendingLine(const QString& line) { m_pendingLines.append(line); }

private:
    QStringList m_pendingLines;
};

// What storing one result changed.
struct StoredResult
{
    Status status;             // the first failure; the message is the one a failed run shows
    PersonalBest best;         // the best after the result, its line index looked up again
    bool bestChanged = false;  // the result became the best (or another process's faster best came in)
    std::optional<Error> notice;  // to be shown once, also when the store succeeded
};

// Completion processing's writes: the line appended, the best offered and stored, the history cut to its
// limit and saved, all inside one update bracket. Any thread, as long as nothing else uses the store.
[[nodiscard]] StoredResult storeResult(MeasurementStore& store, const ResultFigures& figures,
                                       const PersonalBest& best);

// Keeps everything in memory.
class MemoryMeasurementStore : public MeasurementStore
{
public:
    QStringList& historyLines() override { return m_lines; }
    int historyLimit() const override { return m_limit; }
    void setHistoryLimit(int limit) { m_limit = limit; }
    Status saveHistory() override { return {}; }
    Status savePersonalBest(PersonalBest& best) override
    {
        m_savedBest = best;
        return {};
    }
    const PersonalBest& savedBest() const { return m_savedBest; }

private:
    QStringList m_lines;
    int m_limit = kMaxHistoryLines;
    PersonalBest m_savedBest;
};
