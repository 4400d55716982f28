// plotout's questions, as the terminal shows them (UTF-8).
#pragma once
#include <string>

namespace testing_support::plotout_texts {

inline const std::string q_name = "\nИмя входного файла : ";
inline const std::string q_display = "\nВывод на видеодисплей? (Y/N)      : ";
inline const std::string q_printer = "\nВывод на матричный принтер? (Y/N) : ";
inline const std::string q_plotter = "\nВывод на плоттер HP? (Y/N)        : ";
inline const std::string q_scale =
    "\nВведите коэффициент масштабирования :\n(f = 1: реальная длина \n f > 1: увеличение     \n"
    " f < 1: уменьшение      ) : ";
inline const std::string q_speed = "\nСкорость по умолчанию? (Y/N) : ";

}  // namespace testing_support::plotout_texts
