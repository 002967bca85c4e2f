@ECHO OFF
REM Запуск Зелво-Бухгалтерии из каталога установки
ZELVO.COM
TYPE README.R00
