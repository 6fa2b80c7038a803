#pragma once
// The protocol control of the settings window and of the account form: the words the file
// writes ("auto", "pop3", "imap"), with what auto comes to read out beside them.

#include "clean/MailProtocol.h"

class QComboBox;

namespace plsr {

// Named "cbProtocol", showing `current`.
QComboBox* protocolChoice(ProtocolChoice current);
ProtocolChoice chosenProtocol(const QComboBox* combo);
void showProtocol(QComboBox* combo, ProtocolChoice choice);

} // namespace plsr
