# The DOS screen in the terminal: the preload hook that DOSBox runs with (Z:\DOSHOOK.SO), the
# fonts learned from DOSBox at build time (Z:\DOSFONT.BIN), and the small 8086 programs of the
# tests, assembled with nasm.
find_program(NASM nasm)
find_program(DOSBOX_PROGRAM dosbox)
find_path(SDL12_INCLUDE SDL/SDL.h)

if(SDL12_INCLUDE)
    add_library(dosboxhook MODULE tools/dosboxhook/hook.cpp tools/dosboxhook/keymap.cpp)
    target_include_directories(dosboxhook PRIVATE tools ${SDL12_INCLUDE})
    target_compile_options(dosboxhook PRIVATE -fno-exceptions -fno-rtti)
    target_link_libraries(dosboxhook PRIVATE dl)
    set_target_properties(dosboxhook PROPERTIES PREFIX "" OUTPUT_NAME DOSHOOK SUFFIX .SO
        LIBRARY_OUTPUT_DIRECTORY ${ZDRIVE_DIR})
else()
    message(WARNING "SDL 1.2 headers (libsdl1.2-dev) are missing: no DOS screen in the terminal")
endif()

set(DOSPROG_DIR ${CMAKE_BINARY_DIR}/dosprogs)
file(MAKE_DIRECTORY ${DOSPROG_DIR})
# Assembles tools/dosboxhook/NAME.asm or tests/dos/NAME.asm into dosprogs/NAME.COM.
function(kor_dos_program src)
    get_filename_component(name ${src} NAME_WE)
    string(TOUPPER ${name} upper)
    add_custom_command(OUTPUT ${DOSPROG_DIR}/${upper}.COM
        COMMAND ${NASM} -f bin -o ${DOSPROG_DIR}/${upper}.COM ${src}
        DEPENDS ${src})
    set_property(GLOBAL APPEND PROPERTY KOR_DOS_PROGRAMS ${DOSPROG_DIR}/${upper}.COM)
endfunction()

if(NASM)
    kor_dos_program(${CMAKE_SOURCE_DIR}/tools/dosboxhook/glyphs.asm)
    file(GLOB DOS_TEST_ASM CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/dos/*.asm)
    foreach(src ${DOS_TEST_ASM})
        kor_dos_program(${src})
    endforeach()
    get_property(programs GLOBAL PROPERTY KOR_DOS_PROGRAMS)
    add_custom_target(dos_programs ALL DEPENDS ${programs})
else()
    message(WARNING "nasm is missing: the DOS test programs and the font program are not built")
endif()

add_executable(dosfont tools/dosboxhook/learn.cpp)
target_link_libraries(dosfont PRIVATE kor_command)
if(NASM AND DOSBOX_PROGRAM AND TARGET dosboxhook)
    set(DOSFONT_WORK ${CMAKE_BINARY_DIR}/dosfont.work)
    add_custom_command(OUTPUT ${ZDRIVE_DIR}/DOSFONT.BIN
        COMMAND ${CMAKE_COMMAND} -E make_directory ${DOSFONT_WORK}
        COMMAND ${CMAKE_COMMAND} -E copy ${DOSPROG_DIR}/GLYPHS.COM ${DOSFONT_WORK}/GLYPHS.COM
        COMMAND dosfont ${DOSBOX_PROGRAM} $<TARGET_FILE:dosboxhook> ${DOSFONT_WORK}
            ${ZDRIVE_DIR}/DOSFONT.BIN
        DEPENDS dosfont dosboxhook ${DOSPROG_DIR}/GLYPHS.COM
        COMMENT "Learning DOSBox's text fonts")
    add_custom_target(dosfont_data ALL DEPENDS ${ZDRIVE_DIR}/DOSFONT.BIN)
else()
    message(WARNING "dosbox, nasm or the hook is missing: DOSBox's fonts are not learned")
endif()

# The hook is installed as a library of its own (and stripped in the package).
if(TARGET dosboxhook)
    install(TARGETS dosboxhook LIBRARY DESTINATION lib/kor/zdrive)
endif()
