# Screenshots of this build, then the PDF. Run by the manual target:
#   cmake -DPROGRAM=... -DTABS=... -DTOOL=... -DWORK=... -DOUTPUT=... -DMANUAL_EN=... -DMANUAL_DE=... -P MakeManual.cmake
set(images ${WORK}/images)
set(data ${WORK}/data)
file(REMOVE_RECURSE ${images} ${data})
file(MAKE_DIRECTORY ${images} ${data})
# A throw-away settings folder: the pictures show a fresh installation, never the builder's own settings.
set(ENV{XDG_DATA_HOME} ${data})
set(ENV{QT_QPA_PLATFORM} offscreen)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed (${result}):\n${errors}")
    endif()
endfunction()

foreach(lang en de)
    run(${PROGRAM} --simulate --lang ${lang} --screenshot ${images}/main-closed-${lang}.png)
    run(${PROGRAM} --simulate --lang ${lang} --connect 1 --screenshot ${images}/main-connected-${lang}.png)
    run(${PROGRAM} --simulate --lang ${lang} --dialog settings --screenshot ${images}/settings-${lang}.png)
    run(${PROGRAM} --simulate --lang ${lang} --dialog about --screenshot ${images}/about-${lang}.png)
    run(${TABS} ${images} ${lang})
endforeach()

run(${TOOL} ${OUTPUT} ${images} ${MANUAL_EN} ${MANUAL_DE})
file(REMOVE_RECURSE ${data})
