#pragma once

// The papers of protective equipment (СИЗ): the worker's personal card of issue (the form of the rules of providing
// workers with protective equipment, appendix 2), what to buy for a period, and the replacements falling due in it.

#include "domain/ppe.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace tolvik {

class AppStore;

// «Личная карточка учета выдачи СИЗ»: the front (the person with height and sizes, then the items of their norm),
// then the back (every issue with its returns). The signature cells stay empty for the pen, except where the issue
// or return names its accounting document: the card kept electronically shows «№ <номер> от <дата>» there. The
// cells are small so that years of issues stay on a few pages. Throws IoError.
QByteArray ppeCardPdf(const AppStore& store, const Employee& person, const DateTime& now);
// «tolvik-ppe-card-Иванов-0042-2026-03-20.pdf»: the surname and the personnel number, when there is one;
// characters a file name cannot hold are replaced.
QString ppeCardFileName(const Employee& person, const DateTime& now);

// «Потребность в СИЗ»: item, kind, size, unit, quantity, of it never issued, people; a total per unit. Throws
// IoError.
QByteArray ppeNeedPdf(const std::vector<PpeNeedLine>& lines, const DateTime& from, const DateTime& to,
                      const Organisation& org, const DateTime& now);

// «Замена СИЗ»: who gets what replaced in the period (or has not been given it yet), with the due day. Throws
// IoError.
QByteArray ppeReplacementsPdf(const std::vector<PpeReplacement>& rows, const DateTime& from, const DateTime& to,
                              const Organisation& org, const DateTime& now);
// «tolvik-ppe-replacements-2026-01-01-2026-12-31.pdf»
QString ppeReplacementsFileName(const DateTime& from, const DateTime& to);

} // namespace tolvik
