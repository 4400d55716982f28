// The programs' questions and messages, as the terminal shows them (UTF-8):
// one copy for every test that reads a dialogue.
#pragma once
#include <cstdio>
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
inline const std::string q_correct = "Все правильно? (Y/N) : ";

inline const std::string cannot_open = "\nНельзя открыть файл\n";
inline const std::string read_error = "\nОшибка чтения входного файла\n";
inline const std::string config_not_saved =
    "\nНельзя записать файл plconfig.txt, параметры не сохранены\n";
inline const std::string not_ready = "\nПлоттер не готов: нет сигналов DSR и CTS\n";
// The port gave up on the plotter with DSR and CTS raised (XOFF, a full buffer).
inline const std::string plotter_not_ready = "\nПлоттер не готов\n";
inline std::string init_error(const std::string& ah) {
  return "\nОшибка инициализации : AH = " + ah + "H\n";
}
inline const std::string not_a_number = "\nНужно число, повторите ввод\n";
inline const std::string not_an_integer = "\nНужно целое число, повторите ввод\n";
inline const std::string end_of_input = "\nВвод закончился, ответа нет\n";

inline const std::string explain =
    "\nКоэффициент масштабирования f для плоттера обычно оченьбольшой.\nНапример, если во входном "
    "файле координаты x или y изменяются в диапазоне от 0 до 10,\nа в координатах плоттера они "
    "должны изменяться от 0 до 8000,\nто коэффициент масштабирования f должен быть равен 800.\n";
inline const std::string q_speed_value =
    "\nВведите целое число, определяющее скорость в см/с (не менее 1 и не более 127) : ";
inline const std::string bad_format = "\nНеверный формат файла";

inline const std::string q_port =
    "\nВведите номер последовательного порта  (1 для com1, 2 для com2) : ";
inline const std::string q_baud =
    "Скорость в бодах ? (110, 150, 300, 600, 1200, 2400, 4800, 9600) : ";
inline const std::string unsure =
    "\nЕсли нет уверенности, то попробуйте следующие значения в указанном порядке:\n\n";
inline const std::string q_parity = "Проверка на четность (0 = нет, 1 = нечет, 2 = чет) : ";
inline const std::string q_stop = "Количество стоповых бит? (1 или 2) : ";
inline const std::string q_data = "Длина кодов символов ( 8  или  7 ) : ";
inline const std::string entered_prompts = q_port + q_baud + unsure + q_parity + q_stop + q_data;

inline std::string stored(int port, int baud, const std::string& parity, int stop, int data) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "\n\nПараметры последовательного порта по умолчанию:\n\n"
                "Номер последовательного порта: %4d\n"
                "Скорость в бодах:              %4d\n"
                "Проверка на четность:          %s\n"
                "Количество стоповых бит:       %4d\n"
                "Длина кода символов:       %4d bits\n"
                "Все правильно? (Y/N) : ",
                port, baud, parity.c_str(), stop, data);
  return buf;
}
inline const std::string stored_9600 = stored(1, 9600, " нет", 1, 8);

inline std::string points(long n) { return "\n" + std::to_string(n) + " точек\n"; }

}  // namespace testing_support::plotout_texts

namespace testing_support::rotate3d_texts {

inline const std::string q_in = "\nВходной файл: ";
inline const std::string q_out = "Выходной файл: ";
inline const std::string q_point = "\nВведите значения координат опорной точки xA, yA, zA : ";
inline const std::string q_axis = "Введите  параметры  вектора оси поворота v1, v2, v3 : ";
inline const std::string q_angle = "\nВведите значение угла поворота (в градусах): ";
// Every question of a run, in order.
inline const std::string prompts = q_in + q_out + q_point + q_axis + q_angle;

inline const std::string cannot_open = "\nНельзя открыть файл\n";
inline const std::string read_error = "\nОшибка чтения входного файла\n";
inline const std::string write_error = "\nОшибка записи в выходной файл\n";
inline const std::string not_a_number = "\nНужно число, повторите ввод\n";
inline const std::string end_of_input = "\nВвод закончился, ответа нет\n";
inline const std::string done_word = "Готово!";
inline std::string done(long long n) {
  return "\nГотово! " + std::to_string(n) + " точек повернуты!";
}

}  // namespace testing_support::rotate3d_texts

namespace testing_support::icosagen_texts {

inline const std::string cannot_create = "\nНельзя создать файл icosa.dat\n";
inline const std::string write_error = "\nОшибка записи в файл icosa.dat\n";

}  // namespace testing_support::icosagen_texts

namespace testing_support::serial_texts {

// Said once when PC_COM1 is opened under dsr-cts on a device without modem lines.
inline std::string no_modem_lines(const std::string& device) {
  return "pc: PC_COM1: " + device +
         " has no modem lines: DSR and CTS cannot hold the computer back; PC_COM1_FLOW=xon-xoff "
         "fits a plotter that sends XOFF, poll one that answers ESC . B\n";
}

}  // namespace testing_support::serial_texts

namespace testing_support::probe_texts {

// What hpgl_probe says of an HP 7475A with A4 paper and a 1024-byte buffer on
// COM1 at 9600 baud 8N1.
inline const std::string a4_7475a =
    "COM1, 9600 baud, 8 data bits, no parity, 1 stop bit\n"
    "identity:         7475A\n"
    "status:           24 (initialised, ready for data)\n"
    "hard-clip limits: 0,0,11040,7721 (276.000 x 193.025 mm)\n"
    "free buffer:      1024 of 1024 bytes\n";

}  // namespace testing_support::probe_texts
