/*
 * Holds the names and defaults the client program reads and writes on disk: folders, data and
 * history files, the settings sections and keys, and the server hosts. The values are compared and
 * written as they stand, so changing any of them leaves files that users already have unfound.
 */
#pragma once

#include "measure/MeasurementStore.h"

#include <QStringView>

// Fixed names shared by the start-up, the settings and the other parts of the program.
// They name files and folders that users and older versions already have on disk.
namespace AppConstants {

// Contains a "/", so it names two folder levels, not one.
inline constexpr QStringView kProductFolderName = u"Orvane Software/Kestrin64";
inline constexpr QStringView kVersionFolderPrefix = u"Ver ";
inline constexpr QStringView kTempFolderName = u"temp";
inline constexpr QStringView kScreenShotFolderName = u"ScreenShot";
inline constexpr QStringView kPortableMarker = u"portable";
inline constexpr QStringView kPortableSuffix = u" Portable";

// The name stays "1.XX" in every version so that any two versions exclude each other.
inline constexpr QStringView kSystemMutexName = u"Kestrin 1.XX System Mutex";
inline constexpr QStringView kMainCaption = u"ケストリン";

inline constexpr QStringView kHighResolutionSwitch = u"/time1";

// Data folder.
inline constexpr QStringView kSettingsFileName = u"Kestrin.ini";
inline constexpr QStringView kUrlFileName = u"URL.DAT";
inline constexpr QStringView kPcFileName = u"PC.DAT";
inline constexpr QStringView kLineKindFileName = u"line_kind.dat";
inline constexpr QStringView kLineSupplierFileName = u"line_supplier.dat";
inline constexpr QStringView kProviderFileName = u"provider.dat";
inline constexpr QStringView kDefaultLineKindFileName = u"Default_line_kind.dat";
inline constexpr QStringView kDefaultLineSupplierFileName = u"Default_line_supplier.dat";
inline constexpr QStringView kDefaultProviderFileName = u"Default_provider.dat";

// Version folder.
inline constexpr QStringView kHistoryFileName = u"Kestrin.hist";
inline constexpr QStringView kHistoryTempFileName = u"Kestrin.tmp";
inline constexpr QStringView kHistoryOldTempFileName = u"Kestrin.tmp1";
inline constexpr QStringView kPostFileName = u"post.txt";
inline constexpr QStringView kHeadFileName = u"head.txt";

// Settings sections and keys.
inline constexpr QStringView kSectionCommon = u"COMMON";
inline constexpr QStringView kSectionSpeed = u"SPEED";
inline constexpr QStringView kSectionToukou = u"TOUKOU";
inline constexpr QStringView kSectionServer = u"SERVER";

// Keys of the COMMON section, read by SettingsFile::load and written by its save and saveOptions.
inline constexpr QStringView kKeyUrl = u"URL";
inline constexpr QStringView kKeyLog = u"LOG";
inline constexpr QStringView kKeyGrfEdit = u"GRFEDIT";
inline constexpr QStringView kKeyProgressBar = u"PROGRESSBAR";
inline constexpr QStringView kKeyBytes = u"BYTES";
inline constexpr QStringView kKeyHddSave = u"HDDSAVE";
inline constexpr QStringView kKeyHdSave = u"HDSAVE"; // written by the options dialog, never read
inline constexpr QStringView kKeyStopBtn = u"STOPBTN";
inline constexpr QStringView kKeyCpuInfo = u"CPUINFO";

// SPEED keys: SettingsFile keeps the personal best in them, each value encrypted, read and written
// in this order.
inline constexpr QStringView kKeyLastDateTime = u"LASTDATETIME";
inline constexpr QStringView kKeyMaxKbps = u"MAXKBPS";
inline constexpr QStringView kKeyMaxMbps = u"MAXMBPS";
inline constexpr QStringView kKeyList = u"LIST";

// SERVER keys: read by SettingsFile::load and never written by its save.
inline constexpr QStringView kKeyListHost = u"LISTHOST";
inline constexpr QStringView kKeyBoardHost = u"BOARDHOST";
inline constexpr QStringView kKeyTestFileHost = u"TESTFILEHOST";
inline constexpr QStringView kKeyCaFile = u"CAFILE";

// The history limit follows the measurement store's own maximum, so the two cannot disagree.
inline constexpr int kMaxHistoryLimit = MeasurementStore::kMaxHistoryLines;
// Equal to the maximum, so a LOG value that is missing, zero, negative or too large gives the
// longest history.
inline constexpr int kDefaultHistoryLimit = kMaxHistoryLimit;

// No trailing "/": hostSetting in SettingsFile.cpp strips those from stored hosts, so stored and
// default hosts take the same form. The test file host is plain http.
inline constexpr QStringView kDefaultListHost = u"https://list.kestrin.jp";
inline constexpr QStringView kDefaultBoardHost = u"https://bbs.kestrin.jp";
inline constexpr QStringView kDefaultTestFileHost = u"http://speed.kestrin.jp";

} // namespace AppConstants
