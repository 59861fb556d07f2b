/*
 * Runs one result's writes on a MeasurementStore inside its beginUpdate/endUpdate bracket. Any
 * failed step becomes the general measurement-failed message, with that step's own text as detail.
 */
#include "measure/MeasurementStore.h"

#include "measure/MeasureMessages.h"

#include <utility>

namespace {
Error measurementFailed(const Error& cause)
{
    return Error{MeasureMessages::messageFor(MeasureError::MeasurementFailed), cause.text()};
}
} // namespace

StoredResult storeResult(MeasurementStore& store, const ResultFigures& figures, const PersonalBest& best)
{
    StoredResult result;
    result.best = best;
    // endUpdate() follows even a refused lock, as the bracket requires. The store keeps the line,
    // and the caller's best comes back unchanged.
    if (const Status locked = store.beginUpdate(); !locked) {
        // Writing without the lock could drop a line another process is appending right now. The line
        // waits for the next store instead.
        store.endUpdate();
        store.keepPendingLine(figures.line);
        result.status = measurementFailed(locked.error());
        return result;
    }
    QStringList& lines = store.historyLines();
    // Lines left from a locked-out store go in first, in their order, and the pending list is
    // emptied.
    lines.append(std::exchange(store.pendingLines(), {}));
    lines.append(figures.line);
    PersonalBest candidate = best;
    // This index is the new line's position before the cut. With a limit of 1000 and 1000 lines it
    // is 1000; after the cut below the line sits at 999, so the index is looked up again by date
    // text.
    if (offerPersonalBest(candidate, figures, static_cast<int>(lines.size() - 1))) {
        if (const Status saved = store.savePersonalBest(candidate); saved) {
            result.best = candidate;
            result.bestChanged = true;
        } else {
            result.status = measurementFailed(saved.error());
        }
    }
    while (lines.size() > store.historyLimit())
        lines.removeFirst();
    result.best.lineIndex = findPersonalBestLine(lines, result.best.dateText);
    // A failed history save is recorded only when no earlier step failed.
    if (const Status saved = store.saveHistory(); !saved && result.status)
        result.status = measurementFailed(saved.error());
    // The notice is taken while the update bracket is still open.
    result.notice = store.takeNotice();
    store.endUpdate();
    return result;
}
