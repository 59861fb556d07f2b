#pragma once

#include "measure/PersonalBest.h"

#include <QStringList>

// Where completion processing keeps its results: the history list and the personal best.
class MeasurementStore
{
public:
    virtual ~MeasurementStore() = default;

    // Brackets one read-modify-write of the stored files. A store shared with other processes locks and
    // reloads here so that no process loses another's line.
    virtual void beginUpdate() {}
    virtual void endUpdate() {}

    virtual QStringList& historyLines() = 0;
    virtual int historyLimit() const = 0;
    [[nodiscard]] virtual bool saveHistory() = 0;
    // Stores a new best. A store shared with other processes may find a faster best stored meanwhile; it
    // keeps that one and hands it back in `best`.
    [[nodiscard]] virtual bool savePersonalBest(PersonalBest& best) = 0;
};

// Keeps everything in memory.
class MemoryMeasurementStore : public MeasurementStore
{
public:
    QStringList& historyLines() override { return m_lines; }
    int historyLimit() const override { return m_limit; }
    void setHistoryLimit(int limit) { m_limit = limit; }
    bool saveHistory() override { return true; }
    bool savePersonalBest(PersonalBest& best) override
    {
        m_savedBest = best;
        return true;
    }
    const PersonalBest& savedBest() const { return m_savedBest; }

private:
    QStringList m_lines;
    int m_limit = 1000;
    PersonalBest m_savedBest;
};
