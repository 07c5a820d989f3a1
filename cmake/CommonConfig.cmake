# Every target links tavisk_options: the standard, the warnings and Qt's strictness.
add_library(tavisk_options INTERFACE)
target_compile_features(tavisk_options INTERFACE cxx_std_20)
target_compile_definitions(tavisk_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_FOREACH)
if(MSVC)
    target_compile_options(tavisk_options INTERFACE /W4 /utf-8)
    if(TAVISK_WERROR)
        target_compile_options(tavisk_options INTERFACE /WX)
    endif()
else()
    target_compile_options(tavisk_options INTERFACE -Wall -Wextra)
    if(TAVISK_WERROR)
        target_compile_options(tavisk_options INTERFACE -Werror)
    endif()
endif()
