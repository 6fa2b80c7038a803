#include "cli/Progress.h"

namespace plsr::cli {
namespace {

QString minutesSeconds(qint64 seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString progressBar(qint32 done, qint32 total, qint64 elapsedMs, int width) {
    const qint64 all = total > 0 ? total : 1;
    const qint64 part = qBound(qint64(0), qint64(done), all);
    const int filled = static_cast<int>(part * width / all);
    QString line = QStringLiteral("[") + QString(filled, u'#') + QString(width - filled, u'.') +
                   QStringLiteral("]  %1/%2").arg(done).arg(total);
    // A rate over less than a tenth of a second says nothing yet.
    if (elapsedMs >= 100 && part > 0) {
        const qint64 rate = part * 1000 / elapsedMs;
        line += QStringLiteral("  %1 msg/s").arg(rate);
        const qint64 leftMs = (all - part) * elapsedMs / part;
        line += QStringLiteral("  ") + minutesSeconds((leftMs + 999) / 1000) + QStringLiteral(" left");
    }
    return line;
}

std::optional<QString> ProgressBar::update(qint32 done, qint32 total, qint64 nowMs) {
    if (!startMs_)
        startMs_ = nowMs;
    const bool last = done >= total;
    if (!last && lastDrawMs_ && nowMs - *lastDrawMs_ < kMinIntervalMs)
        return std::nullopt;
    lastDrawMs_ = nowMs;
    return progressBar(done, total, nowMs - *startMs_);
}

QString stageText(ProgressStage stage) {
    switch (stage) {
    case ProgressStage::ReadingHeaders:
        return QStringLiteral("Reading message headers");
    case ProgressStage::ReadingList:
        return QStringLiteral("Reading the message list");
    case ProgressStage::Marking:
        // Marked, not deleted: a refused DELE counts here too, and the closing line tells the
        // refusals; nothing is deleted before the server has accepted QUIT anyway.
        break;
    }
    return QStringLiteral("Marking messages for deletion");
}

std::optional<QString> ProgressMilestones::update(qint32 done, qint32 total) {
    if (total <= 0)
        return std::nullopt;
    const int tenth = static_cast<int>(qint64(done) * 10 / total);
    if (tenth <= lastTenth_)
        return std::nullopt;
    lastTenth_ = tenth;
    return QStringLiteral("%1: %2 of %3").arg(stageText(stage_)).arg(done).arg(total);
}

} // namespace plsr::cli
