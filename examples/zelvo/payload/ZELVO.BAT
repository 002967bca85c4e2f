@ECHO OFF
REM Запуск Зелво-Бухгалтерии из каталога установки
IF "%1"=="" GOTO SCREEN
ZELVO.COM > %1
TYPE README.R00 >> %1
GOTO END
:SCREEN
ZELVO.COM
TYPE README.R00
:END
