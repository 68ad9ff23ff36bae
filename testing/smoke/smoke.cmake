# Included at the end of the top-level configure (app/bin defers it), so
# the test exists exactly when the Linux shell library does.
find_program(XVFB_RUN xvfb-run)
find_program(DBUS_RUN_SESSION dbus-run-session)
if(XVFB_RUN AND DBUS_RUN_SESSION)
  add_test(NAME vantu_smoke
           COMMAND ${XVFB_RUN} -a ${DBUS_RUN_SESSION} -- sh ${CMAKE_CURRENT_LIST_DIR}/vantu_smoke.sh
                   $<TARGET_FILE:vantu>)
  set_tests_properties(vantu_smoke PROPERTIES TIMEOUT 120)
else()
  add_test(NAME vantu_smoke COMMAND sh -c "echo 'xvfb-run or dbus-run-session is missing: skipping'; exit 77")
  set_tests_properties(vantu_smoke PROPERTIES SKIP_RETURN_CODE 77)
endif()

# The same program with its key in a locked keyring, whose unlock prompt a
# scripted prompter answers late (app/platform/linux/secret_test).
find_program(GNOME_KEYRING_DAEMON gnome-keyring-daemon)
find_program(GDBUS gdbus)
find_program(SECRET_TOOL secret-tool)
if(XVFB_RUN AND DBUS_RUN_SESSION AND GNOME_KEYRING_DAEMON AND GDBUS AND SECRET_TOOL AND TARGET fake_prompter)
  add_test(NAME vantu_keyring_smoke
           COMMAND ${XVFB_RUN} -a ${DBUS_RUN_SESSION} -- sh ${CMAKE_CURRENT_LIST_DIR}/vantu_keyring.sh
                   $<TARGET_FILE:vantu> $<TARGET_FILE:fake_prompter>
                   ${PROJECT_SOURCE_DIR}/app/platform/linux/secret_test/await-secret-service.sh)
  set_tests_properties(vantu_keyring_smoke PROPERTIES TIMEOUT 180)
else()
  add_test(NAME vantu_keyring_smoke
           COMMAND sh -c "echo 'xvfb-run, dbus-run-session, gnome-keyring, gdbus or libgcr-3-dev is missing: skipping'; exit 77")
  set_tests_properties(vantu_keyring_smoke PROPERTIES SKIP_RETURN_CODE 77)
endif()
