#include "uProtocolChoice.h"

#include <QComboBox>

namespace plsr {

QComboBox* protocolChoice(ProtocolChoice current) {
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("cbProtocol"));
    for (const ProtocolChoice choice : {ProtocolChoice::Auto, ProtocolChoice::Pop3, ProtocolChoice::Imap})
        combo->addItem(protocolWord(choice), static_cast<int>(choice));
    showProtocol(combo, current);
    // Where a closed list is read out by its own name rather than by its label's (not on Linux,
    // where the label's relation names it), the name says what it chooses.
    combo->setAccessibleName(QStringLiteral("Protocol"));
    // Auto is the one choice whose word does not say what it does.
    const QString autoMeans = QStringLiteral(
        "With auto, POP3, except at a provider whose POP3 cannot delete or that offers no POP3 (Gmail, "
        "iCloud): there, IMAP.");
    combo->setToolTip(autoMeans);
    combo->setAccessibleDescription(autoMeans);
    return combo;
}

ProtocolChoice chosenProtocol(const QComboBox* combo) {
    return static_cast<ProtocolChoice>(combo->currentData().toInt());
}

void showProtocol(QComboBox* combo, ProtocolChoice choice) {
    combo->setCurrentIndex(combo->findData(static_cast<int>(choice)));
}

} // namespace plsr
