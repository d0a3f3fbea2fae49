# The wiring tests start real programs under a temporary home, and reuse the mission tests' helpers.
target_sources(unit_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/temp_home_env.cpp
                                ${CMAKE_CURRENT_SOURCE_DIR}/unit/mission/mission_test_support.cpp)
