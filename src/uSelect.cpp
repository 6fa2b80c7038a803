#include "uSelect.h"

#include "ChosenAgain.h"
#include "MessageTable.h"
#include "MessageTableModel.h"
#include "clean/AccountSplit.h"
#include "clean/BoxTexts.h"
#include "clean/MailProtocol.h"
#include "clean/WindowRequest.h"
#include "platform/core/TextRules.h"
#include "platform/gui/Application.h"
#include "platform/gui/Help.h"
#include "platform/gui/MessageBoxes.h"
#include "platform/gui/ScreenPlacement.h"
#include "platform/gui/StatusBar.h"
#include "session/CleanSession.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace plsr {
namespace {

QString withoutAccessKey(QString caption) {
    return caption.remove(u'&');
}

// An empty field gives no value and is no fault. valid is only ever set to false here, so one flag
// can gather the result of several fields; a negative number is still returned, and the caller has
// to look at the flag.
std::optional<qint32> daysOrCount(const QLineEdit* field, bool& valid) {
    const QString text = trimmed(field->text());
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<qint32> value = strToInt(text);
    if (!value || *value < 0)
        valid = false;
    return value;
}

} // namespace

TSelectForm::TSelectForm(CleanState& state, CleanWindow& account, QWidget* parent)
    : QWidget(parent, Qt::Window), state_(state), account_(account), rule_(selectMessages) {
    // The widgets come first, because the session is handed this window and its calls back use
    // them. engine_ only points at the session's engine and owns nothing.
    createComponents();
    session_ = std::make_unique<CleanSession>(state_, *this);
    engine_ = &session_->engine();
}

TSelectForm::TSelectForm(CleanState& state, CleanWindow& account, CleanConnection& connection,
                         QWidget* parent)
    : QWidget(parent, Qt::Window), state_(state), account_(account), rule_(selectMessages) {
    createComponents();
    // session_ stays empty on this path, and that is what start and abandonClean test to decide
    // whom to call.
    ownEngine_ = std::make_unique<CleanEngine>(state_, *this, connection);
    engine_ = ownEngine_.get();
}

TSelectForm::~TSelectForm() {
    // A clean still under way ends here, without QUIT and without a box.
    closing_ = true;
    // closing_ has to be set before this call: cleanEnded looks at it before showing its box, and
    // chooseMessages before it waits.
    abandonClean();
}

void TSelectForm::createComponents() {
    setObjectName(QStringLiteral("SelectForm"));
    setWindowTitle(QStringLiteral("Pelsaran: Select Messages"));
    setWindowModality(Qt::WindowModal); // one clean at a time: the main window waits for this one

    auto* layout = new QVBoxLayout(this);
    auto* fields = new QGridLayout;
    layout->addLayout(fields);
    const auto field = [&](const char* name, const QString& caption, int row, int column) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        auto* label = new QLabel(caption, this);
        label->setBuddy(edit);
        edit->setAccessibleName(withoutAccessKey(caption).chopped(1));
        fields->addWidget(label, row, column);
        fields->addWidget(edit, row, column + 1);
        connect(edit, &QLineEdit::textChanged, this, [this] { handled([&] { applyFilter(); }); });
        return edit;
    };
    eOlderThan = field("eOlderThan", QStringLiteral("&Older than (days):"), 0, 0);
    eLargerThan = field("eLargerThan", QStringLiteral("&Larger than (K, M, G):"), 0, 2);
    eKeepNewest = field("eKeepNewest", QStringLiteral("&Keep newest:"), 0, 4);
    eFrom = field("eFrom", QStringLiteral("&From contains:"), 1, 0);
    eSubject = field("eSubject", QStringLiteral("S&ubject contains:"), 1, 2);
    for (QLineEdit* number : {eOlderThan, eKeepNewest})
        number->setValidator(new QIntValidator(0, 999999, number));
    eLargerThan->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{1,12}[KkMmGg]?")), eLargerThan));

    model_ = new MessageTableModel(this);
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(model_);
    sorted_->setSortRole(MessageTableModel::SortRole);
    sorted_->setSortCaseSensitivity(Qt::CaseInsensitive);

    auto* tableLabel = new QLabel(QStringLiteral("&Messages:"), this);
    layout->addWidget(tableLabel);
    tvMessages = new MessageTable(
        this, [this] { handled([&] { selectAllToCome(); }); },
        [this] {
            handled([&] {
                if (btnDelete->isEnabled())
                    btnDeleteClick();
            });
        });
    tvMessages->setObjectName(QStringLiteral("tvMessages"));
    tvMessages->setAccessibleName(QStringLiteral("Messages"));
    tableLabel->setBuddy(tvMessages);
    tvMessages->setModel(sorted_);
    tvMessages->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvMessages->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvMessages->setWordWrap(false);
    tvMessages->setTabKeyNavigation(false); // Tab leaves the table for the buttons
    tvMessages->verticalHeader()->hide();
    // Rows of one height, and columns measured once from a sample of their contents (see
    // MessageTable::sizeColumns()): nothing the view does costs a pass over 100,000 rows.
    tvMessages->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tvMessages->verticalHeader()->setDefaultSectionSize(tvMessages->fontMetrics().height() + 6);
    tvMessages->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    tvMessages->horizontalHeader()->setStretchLastSection(false);
    tvMessages->sizeColumns();
    // The list's own order until a column's header is clicked, and no header to click until the
    // list is whole: a sorted view places every arriving row on its own, and 100,000 of them so
    // placed take seconds that one sort at the end does not.
    tvMessages->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    tvMessages->setSortingEnabled(false);
    layout->addWidget(tvMessages, 1);
    connect(tvMessages->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        handled([&] {
            selectedByHand();
            selectionChanged();
        });
    });

    auto* byHand = new QHBoxLayout;
    layout->addLayout(byHand);
    lblHandNote = new QLabel(this);
    lblHandNote->setObjectName(QStringLiteral("lblHandNote"));
    lblHandNote->setWordWrap(true);
    byHand->addWidget(lblHandNote, 1);
    btnUseFilters = new QPushButton(QStringLiteral("Use the filter&s"), this);
    btnUseFilters->setObjectName(QStringLiteral("btnUseFilters"));
    btnUseFilters->setAutoDefault(false);
    connect(btnUseFilters, &QPushButton::clicked, this, [this] { handled([&] { applyFilter(); }); });
    byHand->addWidget(btnUseFilters);
    // The note keeps its place when hidden: the table does not jump.
    for (QWidget* widget : std::initializer_list<QWidget*>{lblHandNote, btnUseFilters}) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
        widget->hide();
    }

    auto* bottom = new QHBoxLayout;
    layout->addLayout(bottom);
    // No accessible name of its own: a screen reader hears the count, which is the label's text.
    lblSelection = new QLabel(this);
    lblSelection->setObjectName(QStringLiteral("lblSelection"));
    lblSelection->setFocusPolicy(Qt::NoFocus);
    bottom->addWidget(lblSelection, 1);
    btnReadAgain = new QPushButton(QStringLiteral("Read &Again"), this);
    btnReadAgain->setObjectName(QStringLiteral("btnReadAgain"));
    btnReadAgain->setAutoDefault(false);
    btnReadAgain->setEnabled(false);
    connect(btnReadAgain, &QPushButton::clicked, this, [this] { handled([&] { btnReadAgainClick(); }); });
    bottom->addWidget(btnReadAgain);
    btnDelete = new QPushButton(QStringLiteral("&Delete Selected"), this);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnDelete->setAutoDefault(false);
    btnDelete->setEnabled(false);
    connect(btnDelete, &QPushButton::clicked, this, [this] { handled([&] { btnDeleteClick(); }); });
    bottom->addWidget(btnDelete);
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);
    connect(btnClose, &QPushButton::clicked, this, [this] { handled([&] { close(); }); });
    bottom->addWidget(btnClose);

    sbStatus = new TStatusBar(this);
    sbStatus->setObjectName(QStringLiteral("sbStatus"));
    layout->addWidget(sbStatus);

    auto* escape = new QAction(this);
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    escape->setShortcutContext(Qt::WindowShortcut);
    connect(escape, &QAction::triggered, this, [this] { handled([&] { close(); }); });
    addAction(escape);
    help::addHelpKey(this, QUrl(QStringLiteral("qrc:/help/window.html#select")));

    QWidget::setTabOrder(eOlderThan, eLargerThan);
    QWidget::setTabOrder(eLargerThan, eKeepNewest);
    QWidget::setTabOrder(eKeepNewest, eFrom);
    QWidget::setTabOrder(eFrom, eSubject);
    QWidget::setTabOrder(eSubject, tvMessages);
    QWidget::setTabOrder(tvMessages, btnUseFilters);
    QWidget::setTabOrder(btnUseFilters, btnDelete);
    QWidget::setTabOrder(btnDelete, btnReadAgain);
    QWidget::setTabOrder(btnReadAgain, btnClose);
    resize(760, 480);
    selectionChanged();
}

void TSelectForm::start() {
    CleanRequest request = signedInRequest();
    request.plan = CleanPlan::Select;
    // The filters are chosen once the list is read, so the list never needs the headers.
    request.headersNeeded = false;
    // The window asks its own question, naming the selection, before it hands the numbers on.
    request.confirmation = Confirmation::AlreadyConfirmed;
    {
        const QScopedValueRollback<bool> leaving(applyingFilter_, true);
        model_->clear();
    }
    byHand_ = false;
    tvMessages->setSortingEnabled(false);
    tvMessages->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    counted_ = 0;
    listed_ = false;
    allToCome_ = false;
    reading_ = true;
    startClean(request);
    reading_ = running_;
    selectionChanged();
}

CleanRequest TSelectForm::signedInRequest() const {
    // The main window's fields, read where they are sent, as its own cleans read them; or the
    // token of the session's sign-in, for every session of this window.
    CleanRequest request = windowRequest(state_, *this);
    if (signedIn_) {
        request.credential = signedIn_->credential;
        request.credentialKind = signedIn_->credentialKind;
        request.renewCredential = signedIn_->renewCredential;
    }
    return request;
}

void TSelectForm::startClean(CleanRequest request) {
    if (!deletionLog_.begin(state_.DeletionLog, request.account.trimmed(), *this))
        return;
    if (recall_)
        recall_->watch(request);
    if (session_)
        session_->start(request);
    else
        engine_->start(request);
}

void TSelectForm::btnReadAgainClick() {
    if (holding_) {
        // The list's session ends first, nothing chosen; the list is read once it has.
        readAgainDue_ = true;
        chosen_.reset();
        choice_.quit();
        return;
    }
    if (!running_)
        start();
}

// ---- the selection

MessageFilter TSelectForm::filter(bool* valid) const {
    // One faulty field makes the whole filter invalid, while the others are still filled in. A
    // size that cannot be parsed leaves largerThan unset, so a faulty filter can look empty:
    // callers that must tell the two apart pass valid.
    bool ok = true;
    MessageFilter f;
    f.olderThanDays = daysOrCount(eOlderThan, ok);
    f.keepNewest = daysOrCount(eKeepNewest, ok);
    const QString size = trimmed(eLargerThan->text());
    if (!size.isEmpty()) {
        f.largerThan = parseSize(size);
        ok = ok && f.largerThan.has_value();
    }
    f.fromContains = trimmed(eFrom->text());
    f.subjectContains = trimmed(eSubject->text());
    if (valid)
        *valid = ok;
    return f;
}

void TSelectForm::applyFilter() {
    bool valid = true;
    const MessageFilter f = filter(&valid);
    QItemSelection selection;
    if (valid && !f.empty()) {
        std::vector<int> rows;
        for (std::size_t index : rule_(model_->messages(), f, QDateTime::currentDateTime()))
            rows.push_back(sorted_->mapFromSource(model_->index(int(index), 0)).row());
        std::sort(rows.begin(), rows.end());
        // Neighbouring rows of the view go in as one range.
        for (std::size_t first = 0; first < rows.size();) {
            std::size_t last = first;
            while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1)
                ++last;
            selection.select(sorted_->index(rows[first], 0),
                             sorted_->index(rows[last], MessageTableModel::ColumnCount - 1));
            first = last + 1;
        }
    }
    // Cleared first, then selected: Qt compares an old selection with the new one range against
    // range, a cost that grows with the product of their sizes; against an empty one it is nothing.
    QItemSelectionModel& chosen = *tvMessages->selectionModel();
    {
        const QScopedValueRollback<bool> applying(applyingFilter_, true);
        chosen.clearSelection();
        chosen.select(selection, QItemSelectionModel::Select);
    }
    byHand_ = false;
    allToCome_ = false;
    selectionChanged();
}

void TSelectForm::selectedByHand() {
    if (applyingFilter_)
        return;
    byHand_ = true;
    // Ctrl+A holds for the rows to come only as long as nothing else is changed by hand.
    allToCome_ = false;
}

void TSelectForm::selectAllToCome() {
    byHand_ = true;
    allToCome_ = reading_;
    selectionChanged();
}

// The selected rows as rows of the model, ascending and without repeats, so the result does not
// depend on how the view is sorted.
std::vector<int> TSelectForm::selectedRows() const {
    // By the ranges, not selectedRows(): that looks up every row in every range.
    std::vector<int> rows;
    for (const QItemSelectionRange& range : tvMessages->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(sorted_->mapToSource(sorted_->index(row, 0)).row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

qint64 TSelectForm::listedCount() const {
    const qint64 rows = model_->rowCount();
    return reading_ ? std::max<qint64>(rows, counted_) : rows;
}

void TSelectForm::selectionChanged() {
    const std::vector<int> rows = selectedRows();
    qint64 total = 0;
    for (int row : rows)
        total += std::max<qint64>(0, model_->message(row).size);
    QString text = intToStr(qint64(rows.size())) + QStringLiteral(" of ") + intToStr(listedCount()) +
                   QStringLiteral(" selected, ") + sizeText(total);
    bool valid = true;
    const MessageFilter f = filter(&valid);
    const MessageList& list = model_->messages();
    if (!valid)
        text = QStringLiteral("A number is needed (a size may end in K, M or G)");
    else if (f.needsHeaders() && !list.empty() &&
             std::none_of(list.begin(), list.end(), [](const MessageSummary& m) { return m.headerRead; }))
        text = box::NoHeaders.toString();
    if (lblSelection->text() != text)
        lblSelection->setText(text);

    const bool differs = byHand_ && valid && !f.empty();
    if (differs)
        lblHandNote->setText(
            QStringLiteral("The selection was changed by hand: it is not what the filters select."));
    lblHandNote->setVisible(differs);
    btnUseFilters->setVisible(differs);

    // Without the list's session, a choice is deleted in a new one, which finds each message by
    // its id: rows without one cannot be found there.
    bool deletable = holding_;
    if (!deletable && listed_ && !running_ && !rows.empty()) {
        deletable = std::all_of(rows.begin(), rows.end(),
                                [&](int row) { return !model_->message(row).uidl.isEmpty(); });
    }
    btnDelete->setEnabled(deletable && !rows.empty());
    btnReadAgain->setEnabled(!reading_ && (!running_ || holding_));
}

QString TSelectForm::confirmationText(qint64 count) const {
    const QString account = trimmed(accountText());
    // "imap://" in front names the protocol, not the mailbox.
    const QString user =
        account.isEmpty() ? QString() : splitAccount(splitAccountScheme(account).account).user;
    return QStringLiteral("Are you sure to delete ") + intToStr(count) +
           QStringLiteral(" message(s) from '") + user + QStringLiteral("' mailbox ?");
}

void TSelectForm::btnDeleteClick() {
    const std::vector<int> rows = selectedRows();
    if (rows.empty() || (!holding_ && running_))
        return;
    if (confirmChecked() && !askConfirmation(confirmationText(qint64(rows.size()))))
        return;
    if (holding_) {
        // The list's session is still there: its numbers name the messages.
        QList<qint32> numbers;
        numbers.reserve(qsizetype(rows.size()));
        for (int row : rows)
            numbers << model_->message(row).number;
        chosen_ = MessageSet::of(numbers);
        choice_.quit();
        return;
    }
    MessageList chosen;
    chosen.reserve(rows.size());
    for (int row : rows)
        chosen.push_back(model_->message(row));
    if (!findableAgain(chosen))
        return;
    deleting_ = true;
    startClean(chosenAgainRequest(signedInRequest(), chosen));
    deleting_ = running_;
    selectionChanged();
}

// ---- the window's life

void TSelectForm::closeEvent(QCloseEvent* event) {
    closing_ = true;
    if (holding_) {
        // Nothing chosen: the engine ends the session without QUIT, once the choice has returned.
        chosen_.reset();
        choice_.quit();
    } else {
        abandonClean();
    }
    event->accept();
}

void TSelectForm::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        placeOnScreen(*this);
    QWidget::showEvent(event);
}

void TSelectForm::abandonClean() {
    // Both closeEvent and the destructor come here; once the clean has been reported as over, the
    // call does nothing.
    if (!running_)
        return;
    if (session_)
        session_->abandon();
    else
        engine_->abandon();
}

// ---- what the engine asks of the window

void TSelectForm::showStatus(const QString& text) {
    sbStatus->setPanelText(text);
}

void TSelectForm::clearStatus() {
    sbStatus->setPanelText(QString());
}

void TSelectForm::showProgress(qint32 done, qint32 total) {
    sbStatus->setProgress(done, total);
}

void TSelectForm::setCleanEnabled(bool enabled) {
    running_ = !enabled;
    selectionChanged();
}

QString TSelectForm::accountText() const {
    // The account, the password and the options stay in the main window; this one passes the
    // questions on and keeps no copy.
    return account_.accountText();
}

QString TSelectForm::passwordText() const {
    return account_.passwordText();
}

void TSelectForm::focusPassword() {
    account_.focusPassword();
}

bool TSelectForm::confirmChecked() const {
    return account_.confirmChecked();
}

void TSelectForm::passwordAccepted() {
    if (recall_)
        recall_->passwordAccepted();
}

void TSelectForm::showError(const QString& text) {
    const char* page = seeHelpPage(text);
    showErrorBox(text, this, page ? QUrl(QStringLiteral("qrc:/help/") + QLatin1String(page)) : QUrl());
}

void TSelectForm::showInformation(const QString& text) {
    showInformationBox(text, this);
}

bool TSelectForm::askConfirmation(const QString& text) {
    return askConfirmationBox(text, this);
}

QString TSelectForm::plainTextSwitch() const {
    return account_.plainTextSwitch();
}

void TSelectForm::mailboxCounted(qint32 count, const QString&) {
    if (!deleting_ && !listed_)
        counted_ = count;
}

void TSelectForm::messagesRead(const MessageList& list, std::size_t /*firstNew*/) {
    // A session that deletes by identity reads a list of its own: not the table's.
    if (deleting_)
        return;
    reading_ = true;
    // Whatever the model lacks is new to it, whichever batch brought it.
    const int first = model_->rowCount();
    const bool firstRows = first == 0;
    model_->append(list);
    if (allToCome_ && model_->rowCount() > first) {
        const QScopedValueRollback<bool> applying(applyingFilter_, true);
        tvMessages->selectionModel()->select(
            QItemSelection(sorted_->index(first, 0),
                           sorted_->index(model_->rowCount() - 1, MessageTableModel::ColumnCount - 1)),
            QItemSelectionModel::Select);
    }
    if (firstRows && model_->rowCount() > 0)
        tvMessages->sizeColumns();
    selectionChanged();
}

std::optional<MessageSet> TSelectForm::chooseMessages(const MessageList& list) {
    if (closing_ || deleting_)
        return std::nullopt;
    messagesRead(list, 0);
    reading_ = false;
    allToCome_ = false;
    listed_ = true;
    tvMessages->setSortingEnabled(true);
    tvMessages->sizeColumns();
    // Keep-newest counts over the whole list: the filter is applied again now it is complete,
    // unless the user has changed the selection by hand meanwhile.
    if (!filter().empty() && !byHand_)
        applyFilter();
    sbStatus->setPanelText(intToStr(qint64(model_->rowCount())) + QStringLiteral(" messages listed"));
    sbStatus->setProgress(0, 0);
    // Messages with ids are found again in a session of the deletion's own: this one ends now,
    // nothing marked, rather than hold the mailbox (servers lock it for a session) while the user
    // chooses, perhaps for longer than the server keeps an idle session.
    if (findableAgain(model_->messages())) {
        selectionChanged();
        return std::nullopt;
    }
    // Without ids only this session's numbers name the messages: it waits for the choice.
    chosen_.reset();
    holding_ = true;
    selectionChanged();
    choice_.exec();
    holding_ = false;
    selectionChanged();
    return chosen_;
}

void TSelectForm::cleanEnded(const CleanOutcome& outcome) {
    running_ = false;
    reading_ = false;
    deleting_ = false;
    if (recall_)
        recall_->cleanEnded(outcome);
    deletionLog_.end(outcome, *this);
    // The rows of the messages the server removed for certain leave the table. A session's own
    // outcome (an engine without a session's rounds) names every row it sent DELE for.
    MessageList gone;
    for (const MessageSummary& row : outcome.deletedMessages)
        if (session_ || (outcome.quitConfirmed && outcome.markedNumbers.contains(row.number)))
            gone.push_back(row);
    {
        const QScopedValueRollback<bool> leaving(applyingFilter_, true);
        model_->remove(gone);
    }
    if (outcome.end == CleanEnd::Abandoned && outcome.removed > 0 && !closing_)
        showInformation(box::StoppedAfterRounds.toString().arg(intToStr(outcome.removed)) +
                        alsoRemovedFromLine(outcome.emptiedFolder));
    if (listed_ && (outcome.end == CleanEnd::Declined || !outcome.deletedMessages.empty()))
        sbStatus->setPanelText(intToStr(qint64(model_->rowCount())) + QStringLiteral(" messages listed"));
    selectionChanged();
    if (std::exchange(readAgainDue_, false) && !closing_)
        QTimer::singleShot(0, this, [this] { handled([&] { start(); }); });
}

} // namespace plsr
