#include "ui/pages/department_choice.h"

#include "domain/people.h"
#include "domain/text.h"

#include <QComboBox>
#include <QSignalBlocker>

using namespace Qt::StringLiterals;

namespace tolvik {

void fillDepartmentChoice(QComboBox* box, const std::vector<EmployeePtr>& employees) {
    const QString chosen = box->currentIndex() > 0 ? box->currentText() : QString();
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItem(u"Все подразделения"_s);
    const QStringList names = departments(employees);
    box->addItems(names);
    for (qsizetype i = 0; i < names.size(); ++i)
        if (normalizedName(names[i]) == normalizedName(chosen))
            box->setCurrentIndex(int(i) + 1);
    box->setVisible(!names.isEmpty());
}

} // namespace tolvik
