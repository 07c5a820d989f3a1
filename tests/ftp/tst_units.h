/*
 * Declares one test object whose private slots Qt Test finds and calls by itself, running a _data
 * slot first to fill the table that the slot of the same name then goes through.
 */
#pragma once

#include <QObject>

class UnitTest : public QObject
{
    Q_OBJECT
private slots:
    void listingVectors();
    void listingKeepsNameBytes_data();
    void listingKeepsNameBytes();
    void listingRejectsGarbage_data();
    void listingRejectsGarbage();
    void listingDates_data();
    void listingDates();
    void namesRoundTrip_data();
    void namesRoundTrip();
    void everyByteRoundTrips();
    void unsafeNames_data();
    void unsafeNames();
    void unsafeWindowsNames_data();
    void unsafeWindowsNames();
    void lineEnds_data();
    void lineEnds();
    void lineEndsToNetwork();
};
