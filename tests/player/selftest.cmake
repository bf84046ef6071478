# Every self-test switch of qarnplay run as a user runs it, in a copy of build/play/Support on the
# demo disc and the stand-in BIOS, on an X server of its own where it opens a window; each must pass
# with its result lines and exit status 0.
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND OR NOT TARGET demo)
  return()
endif()
set(run ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/selftest/run_switch.py ${CMAKE_BINARY_DIR}/play/Support)
set(input_lines --expect "INPUT keyboard/menu=1" --expect "INPUT virtual SDL=1 raw arcade=1"
  --expect "INPUT XInput path=1 config save/read=1 hotplug=1")
set(self_test_lines --expect "EX_FLAGS_WRITE_PASS before=0 after=31" ${input_lines} --expect "BIOS_REGION=0 (Japan=0)")
set(menu_lines --expect "BORDERLESS_PASS regular window, no SDL fullscreen"
  --expect "MENU_F1_PASS open, render loop, pointer, mouse release, close")

add_test(NAME qarnplay_self_test COMMAND ${run} --switch=--self-test ${self_test_lines}
  --expect "PASS: direct boot, keyboard/input isolation, 4 filters, 3 menu tabs, audio, state replay; GPU=0")
add_test(NAME qarnplay_self_test_gpu COMMAND ${run} --switch=--self-test-gpu --xvfb ${self_test_lines}
  --expect "PASS: direct boot, keyboard/input isolation, 4 filters, 3 menu tabs, audio, state replay; GPU=1")
add_test(NAME qarnplay_menu_test COMMAND ${run} --switch=--menu-test --xvfb ${menu_lines})
add_test(NAME qarnplay_overlay_test COMMAND ${run} --switch=--overlay-test --xvfb ${menu_lines} --expect-re "OVERLAY_TEST ready=[01]")
add_test(NAME qarnplay_d3d11_test COMMAND ${run} --switch=--d3d11-test --xvfb ${menu_lines} --expect-re "OVERLAY_TEST ready=[01]")
add_test(NAME qarnplay_hotplug_test COMMAND ${run} --switch=--hotplug-test --expect "INPUT bridge ready=1"
  --expect "HOTPLUG_BRIDGE_PASS late attach, mapped button, disconnect, reconnect, raw arcade button/hat/axis")
add_test(NAME qarnplay_widescreen_test COMMAND ${run} --switch=--widescreen-test
  --expect "WIDESCREEN_TOGGLE_PASS 320 -> 426 -> 320, game RAM identical")
add_test(NAME qarnplay_prepare_test COMMAND ${run} --switch=--prepare-test
  --expect-re "PREPARATION_PASS raw=[0-9]+ compressed=[0-9]+ codec=[01] local-identical=skip-transfer mismatch=fallback checksum=rejected restore=ok")
add_test(NAME qarnplay_start_input_test COMMAND ${run} --switch=--start-input-test --protected-state
  --expect "MANUAL_STATE_PASS atomic save and byte-identical readback"
  --expect "START_INPUT_PASS 150 frames Start+B+C, release, state restored")
add_test(NAME qarnplay_rollback_test COMMAND ${run} --switch=--rollback-test --expect "RBK_SELFTEST_PASS frames=1200 replays=1200")
# The Steam check needs no disc, only the client library beside the program and its lobby service.
add_test(NAME qarnplay_steam_check COMMAND ${run} --switch=--steam-check --no-disc --lobby $<TARGET_FILE:qarn-lobby>
  --expect-re "STEAM_CHECK account=Ana room=[1-9][0-9]* created=1")
# Without a lobby service no lobby comes: exit status 1. A core without the game's RAM in its memory
# map ends the self test at its first step, with the step's label.
add_test(NAME qarnplay_self_test_errors COMMAND
  ${run} --switch=--steam-check --no-disc --status 1 --expect-re "ERROR: Steam init: .*")
add_test(NAME qarnplay_self_test_no_ram_view COMMAND ${run} --switch=--self-test --core $<TARGET_FILE:fake_core_full> --status 1
  --expect "ERROR: Apply EX flags: no game RAM view")
# A core that runs the game but never calls the video callback: the frames of the third step are
# counted as the core runs them, and the filters' check finds no picture.
add_test(NAME qarnplay_self_test_no_video COMMAND ${run} --switch=--self-test --core $<TARGET_FILE:fake_core_game_ram>
  --status 1 --expect "BIOS_REGION=0 (Japan=0)" --expect "ERROR: 4 filters: no picture of filter 0")

set(switch_tests qarnplay_self_test qarnplay_self_test_gpu qarnplay_menu_test qarnplay_overlay_test qarnplay_d3d11_test
  qarnplay_hotplug_test qarnplay_widescreen_test qarnplay_prepare_test qarnplay_start_input_test qarnplay_rollback_test
  qarnplay_steam_check qarnplay_self_test_errors qarnplay_self_test_no_ram_view qarnplay_self_test_no_video)
qarn_test_timeout(600 ${switch_tests})
# Thousands of frames of the core, or 1,200 frames each replayed six times: minutes under the
# sanitizers. The input step of the self test runs there in player_tests.
set_tests_properties(qarnplay_self_test qarnplay_self_test_gpu qarnplay_rollback_test PROPERTIES LABELS slow)

# The checks of the menu and self-test flows fail on planted faults: a menu that lets the game run,
# filters and pages that draw nothing of their own.
qarn_add_test(qarnplay_self_test_faults
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/selftest/faults_test.cpp
  LIBS qarn_player
  TIMEOUT 600
  WRAPPER ${xvfb}
  ARGS --gtest_filter=SelfTestFaults.AMenuThatDoesNotPause)
target_compile_definitions(qarnplay_self_test_faults PRIVATE QARN_PLAY_SUPPORT="${CMAKE_BINARY_DIR}/play/Support")
add_test(NAME qarnplay_self_test_picture_faults COMMAND ${xvfb} $<TARGET_FILE:qarnplay_self_test_faults>
  --gtest_filter=SelfTestFaults.PicturesOfAFilterOrPageThatDrawsNothingOfItsOwn)
set_tests_properties(qarnplay_self_test_faults qarnplay_self_test_picture_faults PROPERTIES
  ENVIRONMENT "SDL_AUDIODRIVER=dummy;ASAN_OPTIONS=detect_leaks=0")
qarn_test_timeout(600 qarnplay_self_test_picture_faults)
set_tests_properties(qarnplay_self_test_picture_faults PROPERTIES LABELS slow)
