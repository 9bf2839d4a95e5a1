#pragma once

#include "domain/models.h"

#include <vector>

class QComboBox;

namespace tolvik {

// Fills a department choice: «Все подразделения» and then the departments of `employees`, keeping the department
// chosen before while it still exists; the box is hidden while nobody has a department.
void fillDepartmentChoice(QComboBox* box, const std::vector<EmployeePtr>& employees);

} // namespace tolvik
