#pragma once
// Where the private Dovecot keeps its mail during a comparison. On a disk the server's removal
// of the messages at QUIT can swamp every client (with `discard`, a synced 1,000-message QUIT
// took 3.3 s), so the mail goes to a tmpfs: one mounted for the run when we may mount (root), or
// /dev/shm when it is one; otherwise /tmp, whatever it is. The table says which.

#include <QString>

namespace plsr::bench {

class MailPlace {
public:
    MailPlace();
    ~MailPlace(); // unmounts what it mounted; the server must have stopped
    MailPlace(const MailPlace&) = delete;
    MailPlace& operator=(const MailPlace&) = delete;

    QString folder() const { return folder_; }
    bool inMemory() const { return inMemory_; }
    // For the table: where the mail was, in a few words.
    QString description() const { return description_; }

private:
    QString folder_;
    QString mounted_; // the tmpfs mounted here, if any
    bool inMemory_ = false;
    QString description_;
};

} // namespace plsr::bench
