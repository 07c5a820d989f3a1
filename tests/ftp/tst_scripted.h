/*
 * Declares a Qt Test case whose private slots the runner finds through the meta-object and calls
 * in the order they are declared. A slot ending in _data runs before the test of the same name and
 * fills the table whose rows that test is then run over, so the two names have to change together.
 */
#pragma once

#include <QObject>

class ScriptedTest : public QObject
{
    Q_OBJECT
private slots:
    void replyShapes_data();
    void replyShapes();
    void errorReplyKeepsItsText();
    void preliminaryReplies_data();
    void preliminaryReplies();
    void passiveFallback_data();
    void passiveFallback();
    void epsvPortThatRefusesFallsBackToPasv();
    void downloadLongerThanAnnounced();
    void driverNamesOnlyTheFailedStepsReply();
    void brokenGreetings_data();
    void brokenGreetings();
    void replyThatNeverComes();
    void brokenDownloads_data();
    void brokenDownloads();
    void downloadReplacesOnlyWhenComplete();
    void uploadRefusedMidway();
    void asciiTransfers();
    void listingEntries_data();
    void listingEntries();
    void listingBreaksOff();
    void hostileNames();
    void nameBytesGoBackUnchanged_data();
    void nameBytesGoBackUnchanged();
    void refusedLogins_data();
    void refusedLogins();
    void cancels_data();
    void cancels();
    void listingHoldsAtMostItsCap();
    void uploadOfAFileThatChangesSize_data();
    void uploadOfAFileThatChangesSize();
#ifndef Q_OS_WIN
    /* Declared only off Windows, so the definitions need the same guard: a definition without its
       declaration does not compile there. */
    void downloadTargetMustBeARegularFile_data();
    void downloadTargetMustBeARegularFile();
#endif
    void downloadKeepsNameBytes();
    void downloadOntoAFullDisk();
    void abortRepliesBeforeNoop_data();
    void abortRepliesBeforeNoop();
    void abortBeforeTheTransferReply_data();
    void abortBeforeTheTransferReply();
    void addressesAreNumericOnly_data();
    void addressesAreNumericOnly();
    void handles();
    void connectionOutlivesItsSession();
};
