#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace tolvik {

// One kind of training a session can be: a labour-protection programme of the training rules (with the
// number the register of trained people knows it by) or one of the trainings the register does not take.
struct TrainingProgram {
    QString key;        // what sessions keep: the register's number as text ("3", "18"), or a word ("fire")
    int registryId = 0; // the register's learnProgramId; 0 when the register does not take this training
    QString group;      // «А», «Б», «В» for the programmes of that letter, else empty
    QString title;      // the official title, as the register and the protocol carry it
    QString shortTitle; // for lists and requirement titles
    QString itemKind;   // the requirement kind a session of it moves forward (see presets())
    int periodMonths;   // the usual period between two trainings
};

// The whole table, in the order lists show it: first aid, protective equipment, А, Б, В (6 to 29), fire
// safety, workplace briefing.
const std::vector<TrainingProgram>& trainingPrograms();
// The programme with this key; null when there is none (a session written by a later version).
const TrainingProgram* programByKey(QStringView key);
// The programme with this register number; null when there is none.
const TrainingProgram* programByRegistryId(int id);

// The title of a requirement a session of this programme creates for someone who has none.
QString requirementTitle(const TrainingProgram& program);

// What a list shows for a key: the programme's short title, or the key itself for one this version does not know.
QString programLabel(QStringView key);

} // namespace tolvik
