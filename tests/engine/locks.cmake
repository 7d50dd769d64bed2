# Read by ctest once the engine tests are discovered (tests/CMakeLists.txt).
#
# A test that takes one of the in-test locks (fakes/engine/real_engine.hpp)
# gets the lock of the same name as a CTest resource: ctest then starts the
# tests of one lock one at a time, so a test's time-out counts its own work
# and not its wait for the others. TARVO_ENGINE_CTEST_LOCKS tells the test
# which locks it was given; under ctest, taking another fails the test.

set(lock_names image-records historian host-ports-8000-8888)
set(lock_takers
    # build, remove or list the engine's images
    "^(SimValidateOnTheSimImage|SimValidateDocker|SimContainers|NodeImages|ComputeStack)\\.|^Utilities\\.LocalSimulatorImagesAreThoseOfThePlatformsNamespace$"
    # use the historian's two containers, whose names are fixed
    "^(Utilities\\.TheHistorianPairStartsStopsAndIsCleanedUp|OnTheEngine\\.TheHistorianRecordsWhatIsPublishedAndIsStoppedAndCleanedUp)$"
    # publish the compute stack's ports on this machine
    "^ComputeStack\\.")

foreach(test IN LISTS tarvo_engine_tests tarvo_engine_stack_tests)
  set(locks)
  foreach(lock takers IN ZIP_LISTS lock_names lock_takers)
    if(test MATCHES "${takers}")
      list(APPEND locks ${lock})
    endif()
  endforeach()
  if(locks)
    list(JOIN locks "," given)
    set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK "${locks}" ENVIRONMENT_MODIFICATION
                                              "TARVO_ENGINE_CTEST_LOCKS=set:${given}")
  endif()
endforeach()
